// The failure exit's decisions over fake operations: what is restored,
// removed and recorded for each kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "failure_exit.hpp"

namespace {
// Records the operations the exit calls, in order, as short strings that a test compares with one
// expected list. The result fields are what the operations return: 0 stands for success, and a
// test sets another value to make one step fail.
struct Fake {
    std::vector<std::string> calls;
    int mountResult = 0, restoreResult = 0, umountResult = 0, rmResult = 0, chdirResult = 0;
    std::string build = "42218";
    bool buildReadable = true;

    // The lambdas hold a pointer to this Fake, so it must outlive the returned operations and must
    // not be copied or moved in between. Results are read at call time, so a field changed after
    // Ops() still takes effect.
    updt::FailureExitOps Ops() {
        updt::FailureExitOps ops;
        ops.mountBoot2 = [this] { calls.push_back("mount"); return mountResult; };
        ops.restoreBootImages = [this] { calls.push_back("restore"); return restoreResult; };
        ops.umountBoot2 = [this] { calls.push_back("umount"); return umountResult; };
        ops.removeStagedFiles = [this] { calls.push_back("remove-staged"); };
        ops.removeTree = [this](const std::string &p) { calls.push_back("rm " + p); return rmResult; };
        // The descriptor is ignored; only the fact and the place of the call are recorded.
        ops.returnToDir = [this](int) { calls.push_back("return"); return chdirResult; };
        // Reading the build number leaves no record, so the expected lists need no entry for it. A
        // failed read hands back an empty string along with false.
        ops.readBuildNumber = [this](std::string &b) {
            b = buildReadable ? build : "";
            return buildReadable;
        };
        ops.resetUpgradeReason = [this] { calls.push_back("reset-reason"); };
        ops.writeUpdateLog = [this](const char *t) { calls.push_back(std::string("log ") + t); };
        ops.setProgress = [this](char s, int v) { calls.push_back(std::string("progress ") + s + ":" + std::to_string(v)); };
        return ops;
    }
};

// With fd left at -1 there is no start directory to go back to, and the expected lists then hold
// no "return". Tests of that step pass an open descriptor.
UPDT_RUN_STATE MakeRun(UPDT_STAGE stage, bool rollsBack, bool rollbackSwitch, int fd = -1) {
    UPDT_RUN_STATE run {};
    run.stage = stage;
    run.failRollsBack = rollsBack;
    run.rollback = rollbackSwitch;
    run.startDirFd = fd;
    return run;
}

using Calls = std::vector<std::string>;
// The backup folder under the volume path that SetUp sets; a test that changes the path cannot use
// this constant.
const std::string kRm = "rm /volume1/qvelb@ckup";

class UpdtFailureExit : public ::testing::Test {
protected:
    // The exit reads the volume path and the group flag from globals, not from the run state, so
    // both are set anew for each test.
    void SetUp() override {
        snprintf(gszVolumePath, sizeof gszVolumePath, "%s", "/volume1");
        gIsGroupUpdate = 0;
    }
    void TearDown() override { gIsGroupUpdate = 0; }
};

// Restoring needs a failure that rolls back, the switch on and no group update: only true, true,
// false gives it. Removing the backup folder depends on the first value alone, so it also happens
// with the switch off or in a group update.
TEST_F(UpdtFailureExit, PlanTable) {
    struct Row {
        bool rollsBack, rollbackSwitch, group, restore, removeBackup;
    } rows[] = {
        {false, false, false, false, false}, {false, true, false, false, false},
        {false, true, true, false, false},   {true, false, false, false, true},
        {true, false, true, false, true},    {true, true, false, true, true},
        {true, true, true, false, true},
    };
    for (auto &r : rows) {
        updt::RollbackPlan p = updt::PlanRollback(r.rollsBack, r.rollbackSwitch, r.group);
        // The three inputs are printed as digits, so a failure of the restoring row shows "110".
        EXPECT_EQ(p.restoreBootPartition, r.restore) << r.rollsBack << r.rollbackSwitch << r.group;
        EXPECT_EQ(p.removeBackupFolder, r.removeBackup) << r.rollsBack << r.rollbackSwitch << r.group;
    }
}

// Each expected list is the whole sequence, so an extra or misplaced call fails the row too. The
// stage picks the progress letter, A for analysis, C for copy and P for flash, and the value is
// the negated code: 26 in the copy stage gives "progress C:-26".
TEST_F(UpdtFailureExit, CodeTimesSwitchTimesGroup) {
    struct Row {
        const char *what;
        int code;
        UPDT_STAGE stage;
        bool rollsBack, rollbackSwitch, group;
        Calls expected;
    } rows[] = {
        {"analysis refusal", 12, UPDT_STAGE_ANALYZE, false, false, false,
         {"log Failed to accomplish the update! (errno = 12)", "progress A:-12"}},
        {"backup failed", 15, UPDT_STAGE_FLASH, false, false, false,
         {"log Failed to accomplish the update! (errno = 15)", "progress P:-15"}},
        {"verification after five rounds", 21, UPDT_STAGE_FLASH, true, true, false,
         {"mount", "restore", "umount", "remove-staged", kRm, "log Failed to accomplish the update! (errno = 21)",
          "progress P:-21"}},
        {"BIOS in a group update", 21, UPDT_STAGE_FLASH, true, true, true,
         {kRm, "log Failed to accomplish the update! (errno = 21)", "progress P:-21"}},
        {"staging", 26, UPDT_STAGE_COPY, true, true, false,
         {"mount", "restore", "umount", "remove-staged", kRm, "log Failed to accomplish the update! (errno = 26)",
          "progress C:-26"}},
        {"recovery copy, group update", 61, UPDT_STAGE_COPY, true, true, true,
         {kRm, "log Failed to accomplish the update! (errno = 61)", "progress C:-61"}},
        {"enclosure with noflashupdate", 66, UPDT_STAGE_ANALYZE, true, false, false,
         {kRm, "log Failed to accomplish the update! (errno = 66)", "progress A:-66"}},
        {"enclosure after the flash stage", 66, UPDT_STAGE_FLASH, true, true, false,
         {"mount", "restore", "umount", "remove-staged", kRm, "log Failed to accomplish the update! (errno = 66)",
          "progress P:-66"}},
        {"factory failure of a group update", 7, UPDT_STAGE_FLASH, false, false, true,
         {"log Failed to accomplish the update! (errno = 7)", "progress P:-7"}},
    };
    for (auto &r : rows) {
        Fake fake;
        // Set for every row, so a group row does not affect the one after it.
        gIsGroupUpdate = r.group;
        UPDT_RUN_STATE run = MakeRun(r.stage, r.rollsBack, r.rollbackSwitch);
        EXPECT_EQ(updt::RunFailureExit(run, r.code, fake.Ops()), r.code) << r.what;
        EXPECT_EQ(fake.calls, r.expected) << r.what;
    }
}

// When the partition cannot be mounted, nothing can be restored. The sequence then goes straight
// to the log: no unmount of what was not mounted, and no removal of the backup, which is still
// needed to repair the boot set.
TEST_F(UpdtFailureExit, FailedRollbackMountKeepsBackupAndStagedFiles) {
    Fake fake;
    fake.mountResult = -1;
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_COPY, true, true);
    EXPECT_EQ(updt::RunFailureExit(run, 26, fake.Ops()), 26);
    EXPECT_EQ(fake.calls, (Calls{"mount", "log Failed to accomplish the update! (errno = 26)", "progress C:-26"}));
}

TEST_F(UpdtFailureExit, FailedRestoreOrUnmountStillGoesOn) {
    Fake fake;
    // The unmount and the removal of staged files must follow even a failed restore, or the
    // partition would stay mounted.
    fake.restoreResult = -1;
    fake.umountResult = -1;
    fake.rmResult = 1;
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_FLASH, true, true);
    EXPECT_EQ(updt::RunFailureExit(run, 21, fake.Ops()), 21);
    // The backup folder stays: it holds the only copy of the old boot images.
    EXPECT_EQ(fake.calls, (Calls{"mount", "restore", "umount", "remove-staged",
                                 "log Failed to accomplish the update! (errno = 21)", "progress P:-21"}));
}

TEST_F(UpdtFailureExit, RestoredBootSetLetsTheBackupGoEvenAfterAFailedUnmount) {
    Fake fake;
    // Only the unmount fails here. The restore itself succeeded, so the backup is no longer the
    // only copy and its removal is expected, unlike in the test before.
    fake.umountResult = -1;
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_COPY, true, true);
    EXPECT_EQ(updt::RunFailureExit(run, 26, fake.Ops()), 26);
    EXPECT_EQ(fake.calls, (Calls{"mount", "restore", "umount", "remove-staged", kRm,
                                 "log Failed to accomplish the update! (errno = 26)", "progress C:-26"}));
}

TEST_F(UpdtFailureExit, BackupFolderFollowsTheVolumePath) {
    Fake fake;
    // The blank and the semicolon show that the path reaches removeTree as one unaltered string,
    // neither split nor quoted. With the switch off there is no restore, so the removal is the
    // first call.
    snprintf(gszVolumePath, sizeof gszVolumePath, "%s", "/volume 2; touch x");
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_COPY, true, false);
    updt::RunFailureExit(run, 26, fake.Ops());
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls[0], "rm /volume 2; touch x/qvelb@ckup");
}

TEST_F(UpdtFailureExit, FailedReturnToTheStartDirectoryBecomesCodeTwo) {
    Fake fake;
    fake.chdirResult = -1;
    // A duplicate of standard input is a real descriptor, and closing it leaves the test's own
    // descriptor 0 open.
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_ANALYZE, false, false, dup(0));
    // The failed return replaces code 12 everywhere: in the result, the log line and the progress
    // value. This works only because the return comes before both records.
    EXPECT_EQ(updt::RunFailureExit(run, 12, fake.Ops()), 2);
    EXPECT_EQ(run.startDirFd, -1);
    EXPECT_EQ(fake.calls, (Calls{"return", "log Failed to accomplish the update! (errno = 2)", "progress A:-2"}));
}

TEST_F(UpdtFailureExit, ResetReasonOnlyOnBuild7135) {
    // The whole string must match: "71350" starts with 7135 and still must not reset the reason,
    // nor may a build number that cannot be read.
    struct Row {
        const char *build;
        bool readable, reset;
    } rows[] = {{"7135", true, true}, {"7136", true, false}, {"71350", true, false}, {"", false, false}};
    for (auto &r : rows) {
        Fake fake;
        fake.build = r.build;
        fake.buildReadable = r.readable;
        UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_ANALYZE, false, false);
        updt::RunFailureExit(run, 10, fake.Ops());
        bool reset = std::find(fake.calls.begin(), fake.calls.end(), "reset-reason") != fake.calls.end();
        EXPECT_EQ(reset, r.reset) << r.build;
    }
}

TEST_F(UpdtFailureExit, SuccessExitRemovesBackupReturnsAndRecords) {
    Fake fake;
    // The backup is removed although failRollsBack is false, so on success the removal does not
    // hang on that flag. The stage FINISHED_S gives the letter S, and no log line is expected.
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_FINISHED_S, false, true, dup(0));
    EXPECT_EQ(updt::RunSuccessExit(run, fake.Ops()), 0);
    EXPECT_EQ(fake.calls, (Calls{kRm, "return", "progress S:0"}));
}

TEST_F(UpdtFailureExit, SuccessExitWhoseReturnFailsEndsWithTwo) {
    Fake fake;
    fake.chdirResult = -1;
    // The stage FINISHED gives the letter R. The backup is already gone when the return fails.
    UPDT_RUN_STATE run = MakeRun(UPDT_STAGE_FINISHED, false, true, dup(0));
    EXPECT_EQ(updt::RunSuccessExit(run, fake.Ops()), 2);
    // No rollback for code 2: only the closing steps follow.
    EXPECT_EQ(fake.calls, (Calls{kRm, "return", "log Failed to accomplish the update! (errno = 2)", "progress R:-2"}));
}
}  // namespace

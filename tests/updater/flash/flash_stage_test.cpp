// The flash stage in-process on the sandbox's real ext2 boot partitions; the
// factory-partition and BIOS steps and the progress writer are recorded
// fakes, everything else (mounts, boot lock, tools, manifest check) is real.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "failure_exit.hpp"
#include "flash_fixture.hpp"
#include "flash_stage.hpp"
#include "updater/boot_image.h"
#include "updater/flash.h"
#include "updater/updater.h"

namespace {
using namespace flash_test;
using Texts = std::vector<std::string>;

// Each entry is the stage letter, a colon and the value, the form in which Ops() records them.
// P:90 is missing because it comes only when the BIOS step returns 1, and P:60 stands once because
// a single install-and-check round was enough; each repeated round adds another P:60.
const Texts kBootProgress = {"A:10", "P:0", "P:10", "P:30", "P:40", "P:60", "P:70", "P:80", "P:100"};

// The expected sleep log of a run with several rounds: Repeat("sleep 5", 3) is a list of three
// equal entries.
Texts Repeat(const std::string &s, size_t n) { return Texts(n, s); }

// Compares whole entries, so counting "P:10" does not also count "P:100".
size_t Count(const Texts &v, const std::string &s) { return std::count(v.begin(), v.end(), s); }

using sandbox::SyslogCount;

Files OnBoot2() { return sandbox::BootFiles(sandbox::kBoot2); }

// Runs the flash stage against the sandbox's partitions and records what it does. SetUp() lays
// down the patch and the old boot set; a test then arranges tool failures or fake results and
// calls Run(), which hands run_ and the callbacks of Ops() to the stage. The callbacks write into
// progress_ and the call counters, and the stage leaves its verdict in run_, so tests judge the
// exit code, these members, the log and the partition contents together. A test that runs the
// stage more than once must call Fresh() in between.
class FlashStage : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the steps below write to fixed system paths. A fatal failure here
        // leaves SetUp() at once, and gtest then skips the test body.
        ASSERT_TRUE(sandbox::Inside());
        InstallCksum();
        WriteSystemRecords();
        WritePatch();
        PutOldBootSet();
        ResetRun();
    }
    void TearDown() override {
        // A negative value means that there is no descriptor to close.
        if (run_.startDirFd >= 0) close(run_.startDirFd);
    }
    void ResetRun() {
        // Must happen before run_ is overwritten, because the descriptor number would be lost with
        // the old state.
        if (run_.startDirFd >= 0) close(run_.startDirFd);
        run_ = UPDT_RUN_STATE {};
        // Zero is a valid descriptor number, so the state without a descriptor needs -1 for the
        // checks here and in TearDown().
        run_.startDirFd = -1;
        run_.programPath = kProgram;
        run_.hasBootPartitions = 1;
        // Starting one stage earlier lets a test tell whether the run got as far as the flash
        // stage: a failure before that point leaves this value in place.
        run_.stage = UPDT_STAGE_ANALYZE;
        progress_.clear();
        // Only the counters go back to zero. The results the fakes return keep their values, so a
        // table that changes them has to set them in every row.
        factoryCalls_ = biosCalls_ = 0;
        // A successful run leaves the process in the patch folder, so the next run would otherwise
        // start from there.
        ASSERT_EQ(chdir("/"), 0);
    }
    // A fresh old set, run state, log and sleeps for the next row of a table.
    void Fresh() {
        PutOldBootSet();
        // Several tests check whether the backup exists after a run, and a folder left by the
        // previous row would answer for the current one.
        sandbox::RemoveAll(kBackup);
        ResetRun();
        sandbox::ClearSyslog();
        sandbox::ClearSleeps();
    }
    // The callbacks capture this and read the result fields only when the stage calls them, so a
    // test may set those fields at any time before Run(). Stage 'P' with value 60 is recorded as
    // "P:60".
    updt::FlashStageOps Ops() {
        return {
            .setProgress = [this](char stage, int value) { progress_.push_back(std::string(1, stage) + ":" + std::to_string(value)); },
            .updateFactoryPartition =
                [this](int *stop) {
                    ++factoryCalls_;
                    *stop = factoryStop_;
                    return factoryResult_;
                },
            .upgradeBios =
                [this] {
                    ++biosCalls_;
                    return biosResult_;
                },
        };
    }
    // Gives back the stage's exit code and resets nothing: a second call on the same state would
    // append to progress_ and go on counting.
    int Run() { return updt::RunFlashStage(run_, Ops()); }

    // Input and output of a run: the stage moves run_.stage forward and sets rollback and
    // failRollsBack, which the tests read afterwards.
    UPDT_RUN_STATE run_ {};
    Texts progress_;
    // What the fakes answer. Zero from the factory step lets the stage go on to the BIOS; for the
    // BIOS step 0 means nothing was flashed, 1 means flashed and -1 means failed.
    int factoryResult_ = 0, factoryStop_ = 0, biosResult_ = 0;
    int factoryCalls_ = 0, biosCalls_ = 0;
};

TEST_F(FlashStage, HappyPathInstallsExactlyThePatchSet) {
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(progress_, kBootProgress);
    EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
    // The two flags are separate. A good run ends with rollback set and failRollsBack clear, while
    // a failure that leaves the restoring to the failure exit has both set.
    EXPECT_EQ(run_.rollback, 1);
    EXPECT_EQ(run_.failRollsBack, 0);
    EXPECT_STREQ(gszPatchDir, kPatch);
    char cwd[256];
    EXPECT_STREQ(getcwd(cwd, sizeof cwd), kPatch);

    EXPECT_EQ(OnBoot2(), NewBootSet()); // stray archive and removal rows gone, nothing else
    EXPECT_TRUE(Verifies(sandbox::kBoot2));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    // The backup holds the old set that the install replaced.
    for (auto &[name, content] : OldBootSetRestored())
        EXPECT_EQ(sandbox::ReadFileIfExists(std::string(kBackup) + "/" + name).value_or("<none>"), content) << name;
    // The one sleep belongs to the remount of the single verification round; a small update, which
    // does not verify, has none.
    EXPECT_EQ(sandbox::Sleeps(), Texts{"sleep 5"});
    EXPECT_EQ(factoryCalls_, 1);
    EXPECT_EQ(biosCalls_, 1);
    for (const char *line : {"==== Start flash update ====", "This is X86 platform", "The QvelBoot partitions exist.",
                             "==== Finish flash update ===="})
        EXPECT_TRUE(sandbox::SyslogContains(line)) << line;
    EXPECT_EQ(gBootPatchCount, UPDT_PATCH_TABLE_ROWS);
}

// Removing the stray archive is best effort: the failure is logged, the stage still ends with 0
// and the file stays where it was.
TEST_F(FlashStage, StrayArchiveThatCannotBeRemovedDoesNotStopTheStage) {
    FailCalls("rm", {1}); // the first rm is the one of "i211Tools.tgz"
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to remove file:/tmp/bootmnt/i211Tools.tgz, Err[1]"));
    // A missing file would give an empty string here, so the comparison shows both that the
    // archive is still there and that it is unchanged.
    EXPECT_EQ(OnBoot2()["i211Tools.tgz"], "network tools");
}

TEST_F(FlashStage, BootPartitionHeldByOthersEndsInStageA) {
    // On Linux, O_EXCL without O_CREAT claims a block device for this descriptor alone, and
    // mounting the device fails as long as it is open. That is why the descriptor is closed only
    // after Run().
    int excl = open(sandbox::kBoot2, O_RDONLY | O_EXCL); // the device is busy elsewhere
    ASSERT_GE(excl, 0);
    EXPECT_EQ(Run(), UPDT_EXIT_FLASH);
    close(excl);
    // The mount fails during the archive removals, which come before the stage is set to FLASH and
    // before the first progress record.
    EXPECT_EQ(run_.stage, UPDT_STAGE_ANALYZE);
    EXPECT_EQ(run_.failRollsBack, 0);
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(sandbox::SyslogContains("Failed to mount boot partition"));
    EXPECT_EQ(SyslogCount("Failed to mount boot partition"), 1); // later archives not tried
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
}

// Each copy of the install failing in turn: the partition gets its old set
// back at once, byte for byte, and the run ends with 16 without rollback.
TEST_F(FlashStage, EachInstallCopyFailingRestoresInPlace) {
    // cp calls: backup 1-7 (zImage, rd.gz, vendor, grub_cksum.qvel, hda1.tgz,
    // updater, checksum.qvel), install 8-11 (the four files), 12 the manifest.
    for (int call = 8; call <= 12; ++call) {
        SCOPED_TRACE("cp call " + std::to_string(call));
        Fresh();
        // Only the numbered call fails, so whatever follows it, the in-place restore included,
        // meets a working tool.
        FailCalls("cp", {call});
        EXPECT_EQ(Run(), UPDT_EXIT_NO_SPACE);
        EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
        EXPECT_EQ(run_.failRollsBack, 0);
        // The old set is already back on the partition when the stage returns, so both flags stay
        // clear and the failure exit has nothing to undo.
        EXPECT_EQ(run_.rollback, 0);
        // P:60 comes only after a complete install, so the record stops at P:40 whichever of the
        // five copies fails.
        EXPECT_EQ(progress_, (Texts{"A:10", "P:0", "P:10", "P:30", "P:40"}));
        EXPECT_TRUE(sandbox::SyslogContains("failed to install images"));
        EXPECT_EQ(OnBoot2(), OldBootSetRestored());
        EXPECT_TRUE(Verifies(sandbox::kBoot2));
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        EXPECT_TRUE(sandbox::Exists(kBackup)); // not a failure that removes it
        EXPECT_EQ(factoryCalls_, 0);
    }
}

// A group update makes no backup, so there is nothing to restore from and the partition keeps a
// mixture: copy 1 has put the new zImage in place, copy 2 fails, and rd.gz remains the old one.
TEST_F(FlashStage, GroupUpdateInstallFailureRestoresNothing) {
    gIsGroupUpdate = 1;
    FailCalls("cp", {2}); // no backup: call 2 is the install's rd.gz
    EXPECT_EQ(Run(), UPDT_EXIT_NO_SPACE);
    Files got = OnBoot2();
    EXPECT_EQ(got["zImage"], PatchBootFiles().at("zImage"));
    EXPECT_EQ(got["rd.gz"], OldBootSet().at("rd.gz"));
    EXPECT_FALSE(sandbox::Exists(kBackup));
    EXPECT_FALSE(sandbox::SyslogContains("Restoring ["));
}

// Verification failing in the first k rounds: a fresh install and check per
// round, and after the fifth failure 21 with rollback, which gives the old
// set back byte for byte.
TEST_F(FlashStage, VerificationFailingRounds) {
    for (int k = 0; k <= 5; ++k) {
        SCOPED_TRACE("failing rounds: " + std::to_string(k));
        Fresh();
        // A failed cksum ends the check of its round, so each failing round uses up exactly one
        // call and the numbers are consecutive: k = 3 gives calls 5, 6 and 7.
        std::vector<int> calls;
        // The backup's check of the old set takes cksum calls 1-4; then the
        // first cksum of each round's check.
        for (int i = 1; i <= k; ++i) calls.push_back(4 + i);
        if (k > 0) FailCalls("cksum", calls);
        else InstallCksum();
        int code = Run();
        // The round after the last failing one succeeds, but there are five rounds at most. With k
        // = 2 the third round passes, giving 3; with k = 5 the sum would be 6 and is cut to 5.
        int rounds = std::min(k + 1, 5);
        EXPECT_EQ(Count(progress_, "P:60"), static_cast<size_t>(rounds));
        EXPECT_EQ(sandbox::Sleeps(), Repeat("sleep 5", rounds));
        // The log counts retries from 0, so k = 2 must show retry 0 and retry 1 but not 2, 3 or 4.
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(sandbox::SyslogContains("failed to verify images, retry " + std::to_string(r)), r < k) << r;
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        if (k < 5) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(progress_.back(), "P:100");
            EXPECT_EQ(OnBoot2(), NewBootSet());
            continue;
        }
        EXPECT_EQ(code, UPDT_EXIT_FLASH);
        EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
        // Unlike a failed copy, a failed verification is not undone by the stage itself. It leaves
        // the new set in place and marks the run, and the restoring is left to RunFailureExit()
        // below.
        EXPECT_EQ(run_.failRollsBack, 1);
        EXPECT_EQ(run_.rollback, 1);
        EXPECT_EQ(progress_.back(), "P:60");
        EXPECT_EQ(factoryCalls_, 0);
        EXPECT_EQ(OnBoot2(), NewBootSet()); // installed, but never verified

        // The run's failure exit rolls back from the backup.
        EXPECT_EQ(updt::RunFailureExit(run_, code, updt::SystemFailureExitOps()), UPDT_EXIT_FLASH);
        EXPECT_EQ(OnBoot2(), OldBootSetRestored());
        EXPECT_TRUE(Verifies(sandbox::kBoot2));
        EXPECT_FALSE(sandbox::Exists(kBackup));
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        // The failure exit here uses the real operations and not the recording fake, so the record
        // lands in the file. It carries the exit code as a negative number: 21 becomes -21.
        EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "P:-21:      ");
    }
}

// Without a backup there are no checks of the old set, so cksum call 1 already belongs to the
// verification. One failed round ends the stage, where an ordinary run has five.
TEST_F(FlashStage, GroupUpdateStopsAtTheFirstFailedVerification) {
    gIsGroupUpdate = 1;
    FailCalls("cksum", {1});
    EXPECT_EQ(Run(), UPDT_EXIT_FLASH);
    EXPECT_EQ(progress_, (Texts{"A:10", "P:0", "P:10", "P:30", "P:40", "P:60"}));
    EXPECT_EQ(run_.failRollsBack, 0);
    EXPECT_EQ(SyslogCount("failed to verify images, retry"), 1);
    EXPECT_FALSE(sandbox::Exists(kBackup)); // no backup in a group update
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
}

TEST_F(FlashStage, SmallUpdateInstallsOnceWithoutVerifying) {
    run_.optSmallUpdate = 1;
    FailCalls("cksum", {}); // a counting pass-through
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(progress_, kBootProgress);
    EXPECT_TRUE(sandbox::Sleeps().empty()); // no remount
    // Only the backup looks at the set it saves (four files); nothing after the install.
    EXPECT_EQ(sandbox::FakeCallCount("/usr/bin/cksum"), 4);
    Files got = OnBoot2();
    // A small update copies the boot files but leaves the old manifest, so the set on the
    // partition does not match its checksum.qvel.
    EXPECT_EQ(got["checksum.qvel"], OldBootSet().at("checksum.qvel"));
    // The file is called "vender" in the patch and "vendor" on the partition, so the two sides
    // need different keys.
    EXPECT_EQ(got["vendor"], PatchBootFiles().at("vender"));
}

TEST_F(FlashStage, FactoryAndBiosOutcomes) {
    // One row sets what the fakes return (factory, stop, bios) and what must follow. Any factory
    // failure ends with 21, even when the step returned -1, and the BIOS step is then not reached.
    struct Case {
        const char *what;
        int factory, stop, bios;
        int code, rollsBack, biosCalls;
        Texts tail; // progress from P:70 on
        size_t sleeps;
        const char *line; // nullptr: none
    } cases[] = {
        {"nothing flashed", 0, 0, 0, 0, 0, 1, {"P:70", "P:80", "P:100"}, 1, nullptr},
        {"BIOS flashed", 0, 0, 1, 0, 0, 1, {"P:70", "P:80", "P:90", "P:100"}, 2, nullptr},
        {"factory failed", 21, 0, 0, 21, 1, 0, {"P:70", "P:80"}, 1, "fail to upgrade factory partition"},
        {"factory failed inside the loader", -1, 0, 0, 21, 1, 0, {"P:70", "P:80"}, 1,
         "fail to upgrade factory partition"},
        {"factory stop flag", 21, 1, 0, 21, 0, 0, {"P:70", "P:80"}, 1, nullptr},
        {"BIOS failed", 0, 0, -1, 21, 1, 1, {"P:70", "P:80"}, 1, "fail to upgrade BIOS"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // These fields outlast Fresh(), so every row sets all three and no value of the row before
        // can leak in.
        factoryResult_ = c.factory;
        factoryStop_ = c.stop;
        biosResult_ = c.bios;
        EXPECT_EQ(Run(), c.code);
        EXPECT_EQ(run_.failRollsBack, c.rollsBack);
        // Rollback stays set after success and after a failure that rolls back. Only the stop-flag
        // row clears it: its code is 21 and rollsBack is 0, so the expression gives 0.
        EXPECT_EQ(run_.rollback, c.code == 0 || c.rollsBack);
        EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
        EXPECT_EQ(factoryCalls_, 1);
        EXPECT_EQ(biosCalls_, c.biosCalls);
        // Guards the next check, which steps back from the end of the list and must not pass its
        // beginning.
        ASSERT_GE(progress_.size(), c.tail.size());
        EXPECT_EQ(Texts(progress_.end() - c.tail.size(), progress_.end()), c.tail);
        // The first sleep is that of the verification round; the second appears only when the BIOS
        // was flashed.
        EXPECT_EQ(sandbox::Sleeps().size(), c.sleeps);
        if (c.line) {
            EXPECT_TRUE(sandbox::SyslogContains(c.line));
        } else {
            EXPECT_FALSE(sandbox::SyslogContains("fail to upgrade"));
        }
        // These steps run after the verified install, so even a failing row leaves the new set on
        // the partition. Restoring it is the failure exit's work, which this test does not call.
        EXPECT_EQ(OnBoot2(), NewBootSet());
    }
}

TEST_F(FlashStage, BootLoaderCheckScript) {
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("QVELRedBootUpdCheckAndApply("));
    EXPECT_TRUE(sandbox::SyslogContains("): Skip bootloader update, no uboot_do_upd.sh exists"));

    // The script's own exit code does not stop the stage.
    for (int group : {0, 1}) {
        Fresh();
        gIsGroupUpdate = group;
        // The script has neither execute permission nor an interpreter line, so it works only if
        // the stage hands it to a shell. It appends one line per run, which lets a single file
        // prove both runs.
        sandbox::WriteFile(std::string(kPatch) + "/uboot_do_upd.sh",
                           "echo \"args=$* cwd=$(pwd)\" >> /run/uboot.calls\nexit 3\n", 0644);
        EXPECT_EQ(Run(), 0) << group;
    }
    // The ordinary run passes no argument and the group update passes -g; both start the script in
    // the patch folder.
    EXPECT_EQ(sandbox::ReadFile("/run/uboot.calls"),
              "args= cwd=/volume1/upd@te\nargs=-g cwd=/volume1/upd@te\n");
}

TEST_F(FlashStage, PatchSetAndBackupFailuresLeaveThePartitionAlone) {
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing and change only
        // files, tools and globals.
        void (*prepare)();
        int code;
        const char *line;
    } cases[] = {
        {"required file missing", [] { sandbox::RemoveAll(std::string(kPatch) + "/grub_cksum.qvel"); },
         UPDT_EXIT_PATCH_SET, "fail to initialize patch info"},
        {"backup folder not made",
         [] {
             // A regular file stands where the volume should be, so no folder can be created below
             // it and the backup fails at its first step.
             sandbox::WriteFile("/run/plainfile", "");
             std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", "/run/plainfile");
         },
         UPDT_EXIT_BACKUP, "failed to backup images"},
        {"optional file on the partition not backed up", [] { FailCalls("cp", {3}); }, UPDT_EXIT_BACKUP,
         "failed to backup images"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row undoes the damage of the one before: WritePatch() brings back the deleted file
        // and the lines below restore the volume path and cksum. The row's own prepare() must
        // therefore come last.
        WritePatch();
        Fresh();
        std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", kVolume);
        InstallCksum();
        c.prepare();
        EXPECT_EQ(Run(), c.code);
        EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
        EXPECT_EQ(run_.failRollsBack, 0);
        EXPECT_TRUE(sandbox::SyslogContains(c.line));
        EXPECT_EQ(OnBoot2(), OldBootSetRestored());
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        // The cp row replaces the tool with a failing one, so the real program, kept aside by
        // KeepReal(), is put back.
        sandbox::WriteFile("/usr/bin/cp", sandbox::ReadFile(KeepReal("cp")), 0755);
    }
}

TEST_F(FlashStage, MountFailuresInTheSequence) {
    // mkdir calls: 1-3 the archive removals' mounts, 4 the sequence's mount,
    // 5 the backup folder, 6 the remount of the first verification.
    struct Case {
        // Call 4 fails before anything is copied, call 6 after the complete install; the installed
        // column tells which set must then be on the partition.
        int call;
        Texts progress;
        bool installed;
    } cases[] = {
        {4, {"A:10", "P:0"}, false},
        {6, {"A:10", "P:0", "P:10", "P:30", "P:40", "P:60"}, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("mkdir call " + std::to_string(c.call));
        Fresh();
        FailCalls("mkdir", {c.call});
        EXPECT_EQ(Run(), UPDT_EXIT_FLASH);
        EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
        EXPECT_EQ(run_.failRollsBack, 0);
        EXPECT_EQ(progress_, c.progress);
        EXPECT_TRUE(sandbox::SyslogContains("fail to unlock boot partition"));
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        // A failed remount is not retried like a failed checksum: the stage ends at once, restores
        // nothing and does not ask for a rollback, so after call 6 the new set remains.
        EXPECT_EQ(OnBoot2(), c.installed ? NewBootSet() : OldBootSetRestored());
        sandbox::WriteFile("/usr/bin/mkdir", sandbox::ReadFile(KeepReal("mkdir")), 0755);
    }
}

TEST_F(FlashStage, GroupUpdateRefreshesTheFirstBootPartition) {
    gIsGroupUpdate = 1;
    // The tag file is empty, so its presence alone asks for the refresh.
    sandbox::WriteFile(std::string(kPatch) + "/.update_qvelboot1", "");
    sandbox::WriteFile(std::string(kPatch) + "/grub.conf", "new menu");
    sandbox::PutBootFiles(sandbox::kBoot1, {{"boot/grub/grub.conf", "old menu"}, {"boot/grub/stage2", "loader"}});
    ASSERT_EQ(Run(), 0);
    Files boot1 = sandbox::BootFiles(sandbox::kBoot1);
    EXPECT_EQ(boot1["rd.gz"], PatchBootFiles().at("rd.gz"));
    EXPECT_EQ(boot1["zImage"], PatchBootFiles().at("zImage"));
    EXPECT_EQ(boot1["boot/grub/grub.conf"], "new menu");
    // The refresh replaces single files and leaves the rest of the partition as it was.
    EXPECT_EQ(boot1["boot/grub/stage2"], "loader");
    EXPECT_EQ(biosCalls_, 1);

    // Without the configuration every try fails: 21, marked to roll back.
    Fresh();
    gIsGroupUpdate = 1;
    // The tag file from the first half is still in the patch folder, so the refresh is tried again
    // and now lacks only its configuration.
    sandbox::RemoveAll(std::string(kPatch) + "/grub.conf");
    EXPECT_EQ(Run(), UPDT_EXIT_FLASH);
    EXPECT_EQ(run_.failRollsBack, 1);
    EXPECT_EQ(run_.rollback, 1);
    EXPECT_EQ(biosCalls_, 0);
    EXPECT_EQ(SyslogCount("Failed to update grub.conf on qvelboot1"), 5);
    for (int t = 0; t < 5; ++t) {
        // The records are walked by hand because the level matters too: each retry must be logged
        // as LOG_INFO, and SyslogContains() is given only a text.
        bool found = false;
        for (auto &r : sandbox::SyslogRecords())
            found |= r.level() == LOG_INFO &&
                     r.message.find("failed to specially update factory partition, retry " + std::to_string(t)) !=
                         std::string::npos;
        EXPECT_TRUE(found) << t;
    }
    EXPECT_TRUE(sandbox::SyslogContains("fail to specially upgrade factory partition"));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
}

// The configuration file alone does not start the refresh, so no zImage may turn up on the first
// boot partition.
TEST_F(FlashStage, RefreshNeedsItsTagFile) {
    gIsGroupUpdate = 1;
    sandbox::WriteFile(std::string(kPatch) + "/grub.conf", "new menu");
    ASSERT_EQ(Run(), 0);
    EXPECT_FALSE(sandbox::BootFiles(sandbox::kBoot1).count("zImage"));
}

// The eMMC model: its boot partition "/dev/sda4" is a loop device here.
class EmmcStage : public FlashStage {
protected:
    void SetUp() override {
        // The base class must run first, since its ResetRun() sets hasBootPartitions to 1 and
        // would undo the change below.
        FlashStage::SetUp();
        PutEmmcSet();
        run_.hasBootPartitions = 0;
        gIsEmmcBoot = 1;
    }
    static void PutEmmcSet() {
        const std::string dir = "/run/emmc-setup";
        // The first call makes a 16 MiB volume (16 shifted left by 20 bits is 16777216 bytes) and
        // later calls mount the existing one. Either way it is mounted on dir when the old files
        // are written.
        if (!sandbox::Exists(kEmmc)) sandbox::MakeLoopVolume(16ull << 20, "ext2", dir, kEmmc);
        else sandbox::Mount(kEmmc, dir, "ext2");
        sandbox::RunShell("rm -rf " + dir + "/*");
        for (auto &[name, content] : OldBootSet()) sandbox::WriteFile(dir + "/" + name, content);
        // The stage mounts the device itself, so the setup must not leave it mounted.
        sandbox::Unmount(dir);
    }
    static Files OnEmmc() { return sandbox::BootFiles(kEmmc); }
    // Differs from the boot partition's set in three ways: hda1.tgz is installed, the manifest
    // therefore lists five files, and the stray archive stays because this model has no removal
    // step.
    static Files NewEmmcSet() {
        Files set = NewBootSet();
        set["hda1.tgz"] = "root archive";
        set["checksum.qvel"] = PatchManifestLines({"zImage", "rd.gz", "vendor", "grub_cksum.qvel", "hda1.tgz"});
        set["i211Tools.tgz"] = "network tools";
        return set;
    }
    static constexpr const char *kEmmc = "/dev/sda4";
};

TEST_F(EmmcStage, InstallsOnceAndVerifies) {
    ASSERT_EQ(Run(), 0);
    // This sequence has its own steps and ends at P:50, with neither a factory nor a BIOS step
    // after it.
    EXPECT_EQ(progress_, (Texts{"A:10", "P:0", "P:10", "P:20", "P:30", "P:40", "P:50"}));
    EXPECT_EQ(run_.rollback, 1);
    EXPECT_TRUE(sandbox::SyslogContains("The Emmc exist."));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    EXPECT_EQ(OnEmmc(), NewEmmcSet());
    EXPECT_TRUE(Verifies(kEmmc));
    EXPECT_EQ(OnBoot2(), OldBootSet()); // the second boot partition is not this model's
    EXPECT_EQ(factoryCalls_ + biosCalls_, 0);
    EXPECT_TRUE(sandbox::Sleeps().empty());
    EXPECT_EQ(gEmmcPatchCount, UPDT_PATCH_TABLE_ROWS);
}

// The stage takes over a mount that it finds in place, logs this and installs through it. It still
// unmounts it at the end, although it did not make it.
TEST_F(EmmcStage, AlreadyMountedIsNotMountedAgain) {
    sandbox::MakeDirs(kMount);
    sandbox::Mount(kEmmc, kMount, "ext2");
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("root [/dev/sda4] is already mounted on [/tmp/bootmnt]"));
    EXPECT_FALSE(sandbox::SyslogContains("Fail to mount volume"));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    EXPECT_EQ(OnEmmc(), NewEmmcSet());
}

TEST_F(EmmcStage, FailuresRestoreInPlace) {
    struct Case {
        const char *what;
        int code;
        Texts progress;
        const char *line;
    } cases[] = {
        // cp calls: backup 1-7, install 8 (zImage) fails. cksum calls: 1-4
        // the backup's check of the old set, 5 the verification's first.
        {"install", UPDT_EXIT_NO_SPACE, {"A:10", "P:0", "P:10", "P:20", "P:30"}, "failed to install images"},
        {"verify", UPDT_EXIT_FLASH, {"A:10", "P:0", "P:10", "P:20", "P:30", "P:40"}, "failed to verify images"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        PutEmmcSet();
        // Fresh() has set this back to 1 through ResetRun(), which would send the run to the boot
        // partitions.
        run_.hasBootPartitions = 0;
        InstallCksum();
        if (c.code == UPDT_EXIT_NO_SPACE) FailCalls("cp", {8});
        else FailCalls("cksum", {5});
        EXPECT_EQ(Run(), c.code);
        EXPECT_EQ(progress_, c.progress);
        EXPECT_EQ(run_.failRollsBack, 0);
        EXPECT_TRUE(sandbox::SyslogContains(c.line));
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        // Here a failed verification also restores in place, without the retries or the marked
        // rollback of the boot partitions, so both rows must end with the old set.
        EXPECT_EQ(OnEmmc(), OldBootSet());
        sandbox::WriteFile("/usr/bin/cp", sandbox::ReadFile(KeepReal("cp")), 0755);
    }
}
}  // namespace

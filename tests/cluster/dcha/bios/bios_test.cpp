// BIOS-upgrade notifications of the controller pair.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "support/sandbox.hpp"

namespace {
using ::testing::ElementsAre;
using Args = std::vector<std::string>;

// Tests the start and end calls around a BIOS flash on a controller pair. A successful start on
// the newer system marks the flash with a flag file and a locked file, whose stream it hands to
// the caller through holder; the end call takes that stream back, closes it and removes the flag.
// Older systems and the chroot environment take other paths, told apart by the lock, the flag and
// the recorded calls of the fake tools. Setup must run first in a DchaBios test, because it
// prepares the model, role and version and clears the log.
constexpr char kFlag[] = "/tmp/dcha/bios_upgrade";
constexpr char kLock[] = "/tmp/dcha/.dcha.lock.upgrade.bios";
constexpr char kChroot[] = "/usr/sbin/chroot";
constexpr char kKillall[] = "/usr/bin/killall";

// Counts messages that contain the text, so a test can demand that an error is logged once and not
// repeated.
int Count(std::string_view text) {
    int n = 0;
    for (const auto &m : sandbox::SyslogMessages()) n += m.find(text) != std::string::npos;
    return n;
}

std::vector<Args> CallArgs(const std::string &path) {
    std::vector<Args> out;
    for (const auto &c : sandbox::FakeCalls(path)) out.push_back(c.Args());
    return out;
}

// True when another open file description holds the lock file's flock.
bool LockedElsewhere() {
    // Opened without O_CREAT, so a missing lock file reads as not locked and the probe does not
    // create it.
    int fd = ::open(kLock, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // flock belongs to the open file description, so this second open conflicts with a lock held
    // by the same process. If the probe does get the lock, the close below gives it up again.
    bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

class DchaBios : public ::testing::Test {
protected:
    void Setup(fake_dcha::Setup s, bool chroot = false) {
        ASSERT_TRUE(sandbox::Inside());
        fake_dcha::Prepare(s);
        // The presence of this directory is what switches the code under test to its chroot paths.
        if (chroot) sandbox::MakeDirs("/dual_glibc");
        sandbox::InstallFake(fake_dcha::kTool);
        sandbox::InstallFake(kChroot);
        sandbox::InstallFake(kKillall);
        // Cleared last, so counts of messages and sleeps start after the preparation.
        sandbox::ClearSyslog();
        sandbox::ClearSleeps();
    }
    FILE *holder = nullptr;
    // Closes a stream that a failed or unfinished test still holds; a successful end call has set
    // holder to null, so it is not closed twice.
    void TearDown() override {
        if (holder) std::fclose(holder);
    }
};

// Follows one full flash. The heartbeat timer is prolonged to 600 at the start, and the tool count
// of 1 after the end shows that the end call does not touch it again.
TEST_F(DchaBios, From60OnTheFlagAndTheLockMarkTheFlash) {
    Setup({});
    ASSERT_EQ(QVELDCHABiosUpgradeStart(&holder), 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(LockedElsewhere());
    EXPECT_TRUE(DCHAIsBiosUpgrading());
    EXPECT_THAT(CallArgs(fake_dcha::kTool), ElementsAre(Args {"--set_all_expander_HB_timer", "600"}));
    EXPECT_EQ(sandbox::FakeCallCount(kChroot), 0);

    ASSERT_EQ(QVELDCHABiosUpgradeEnd(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(LockedElsewhere());
    EXPECT_FALSE(sandbox::Exists(kFlag));
    EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 1);
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST_F(DchaBios, SecondUpgradeFailsAtOnceWhileTheLockIsHeld) {
    Setup({});
    // A descriptor of the test's own plays the other upgrade. The start must fail without waiting,
    // which the empty sleep list confirms, and before it sets the flag or calls the tool.
    int fd = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(Count("Failed to get lock, bios upgrade is in processing"), 1);
    EXPECT_FALSE(sandbox::Exists(kFlag));
    EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 0);
    EXPECT_TRUE(sandbox::Sleeps().empty());
    ::close(fd);
}

// A start that returns -1 can still leave the flag and the lock behind, because both are set
// before the heartbeat call. The caller has to run the end call after such a failure too.
TEST_F(DchaBios, FailedHeartbeatLeavesFlagAndLockForTheEnd) {
    Setup({});
    sandbox::InstallFake(fake_dcha::kTool, {sandbox::FakeAnswer(1)});
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1);
    EXPECT_EQ(Count("Failed to prolong expander HB"), 1);
    EXPECT_EQ(Count("Failed to do bios upgrade start procedure"), 1);
    EXPECT_NE(holder, nullptr);
    EXPECT_TRUE(sandbox::Exists(kFlag));
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(sandbox::Exists(kFlag));
}

TEST_F(DchaBios, EndWithoutFlagFailsButReleasesTheLock) {
    Setup({});
    ASSERT_EQ(QVELDCHABiosUpgradeStart(&holder), 0);
    // Removing the flag makes the end call fail in its first duty, yet the lock must not outlive
    // it, or the next start would be refused.
    sandbox::RemoveAll(kFlag);
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), -1);
    EXPECT_EQ(Count("Failed to do bios upgrade end procedure"), 1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(LockedElsewhere());
}

// Version 5.2 with local role 1, the active one. Start reports success without leaving a trace, so
// its 0 does not prove that a flash was marked; the end call refuses this role.
TEST_F(DchaBios, Below60TheActiveControllerDoesNothing) {
    Setup({.localRole = 1, .major = "5", .minor = "2"});
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(sandbox::Exists(kFlag));
    EXPECT_FALSE(sandbox::Exists(kLock));
    EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 0);
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), -1);
    EXPECT_EQ(Count("Local role is active, should not be here"), 1);
}

// Role 2 on the old version relies on the flag alone. A null holder is normal here and the end
// call must accept it.
TEST_F(DchaBios, Below60APassiveControllerSetsTheFlagWithoutLock) {
    Setup({.localRole = 2, .major = "5", .minor = "2"});
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_TRUE(sandbox::Exists(kFlag));
    EXPECT_FALSE(sandbox::Exists(kLock));
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), 0);
    EXPECT_FALSE(sandbox::Exists(kFlag));
}

TEST_F(DchaBios, ChrootEnvironmentFrom60RunsTheToolsProcedures) {
    // The chroot paths hand the whole procedure to the tool inside /dual_glibc, so flag, lock and
    // direct tool calls must all be missing on this side.
    Setup({}, true);
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), 0);
    EXPECT_THAT(CallArgs(kChroot), ElementsAre(Args {"/dual_glibc", fake_dcha::kTool, "--bios-upgrade-start"},
                                               Args {"/dual_glibc", fake_dcha::kTool, "--bios-upgrade-end"}));
    EXPECT_FALSE(sandbox::Exists(kFlag));
    EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 0);
}

TEST_F(DchaBios, ChrootEnvironmentBelow60StopsAndRestartsTheManager) {
    Setup({.major = "5", .minor = "2"}, true);
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), 0);
    // The manager daemon is stopped before its communication daemon, and ElementsAre checks that
    // order.
    EXPECT_THAT(CallArgs(kKillall), ElementsAre(Args {"qvel_dcha_mgr_daemon"}, Args {"qvel_dcha_comm_to_remote_daemon"}));
    EXPECT_THAT(CallArgs(kChroot),
                ElementsAre(Args {"/dual_glibc", fake_dcha::kTool, "--set_all_expander_HB_timer", "600"}));
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), 0);
    // The daemon is started detached: wait until the fake has run.
    for (int i = 0; i < 2000 && sandbox::FakeCallCount(kChroot) < 2; ++i)
        ::poll(nullptr, 0, 10);
    auto calls = CallArgs(kChroot);
    // Fatal, because calls[1] is read next. The wait above ends after at most 2000 polls of 10 ms,
    // about 20 seconds, so a daemon that did not start shows up here.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (Args {"/dual_glibc", "/usr/qvel/qveldcha/bin/qvel_dcha_mgr_daemon", "junior_stage"}));
}

TEST_F(DchaBios, ChrootEnvironmentBelow60FailuresToStopTheManager) {
    // The value says which killall call fails. With 1 the second is not tried; with 2 both run. In
    // either round the heartbeat tool must stay uncalled.
    for (int failing : {1, 2}) {
        Setup({.major = "5", .minor = "2"}, true);
        std::vector<sandbox::FakeAnswer> answers;
        answers.emplace_back(failing == 1 ? 1 : 0);
        answers.emplace_back(failing == 2 ? 1 : 0);
        sandbox::InstallFake(kKillall, answers);
        EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1) << failing;
        EXPECT_EQ(Count("Failed to stop ha mgr"), 1) << failing;
        EXPECT_EQ(sandbox::FakeCallCount(kKillall), failing) << failing;
        EXPECT_EQ(sandbox::FakeCallCount(kChroot), 0) << failing;
    }
    // With both kills working again, the failure moves on to the heartbeat call in the chroot.
    sandbox::InstallFake(kKillall);
    sandbox::InstallFake(kChroot, {sandbox::FakeAnswer(3)});
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1);
    EXPECT_EQ(Count("Failed to prolong expander HB timeout to 600"), 1);
}

// An empty minor number stops both calls before they choose a path; each logs once, hence the
// counts of 2.
TEST_F(DchaBios, UnreadableVersionFailsBothCalls) {
    Setup({.minor = ""});
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1);
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), -1);
    EXPECT_EQ(Count("Failed to read minor version from /etc.defaults/VERSION"), 2);
    EXPECT_EQ(Count("Failed to get system version"), 2);
    EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 0);
}

TEST_F(DchaBios, NullHolderIsRefused) {
    Setup({});
    EXPECT_EQ(QVELDCHABiosUpgradeStart(nullptr), -1);
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(nullptr), -1);
    EXPECT_EQ(Count("Error parameter"), 2);
}

TEST_F(DchaBios, SingleControllerModelRefusesAndTheEndStillClosesTheHolder) {
    Setup({.dual = false});
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1);
    // The refused start gives no stream, so the test opens one itself. The end call also refuses
    // the model, but it still has to close the stream and clear the pointer.
    holder = std::fopen("/tmp/some.lock", "w+");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(QVELDCHABiosUpgradeEnd(&holder), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(Count("Duocontrol HA is not supported on this model"), 2);
}

TEST_F(DchaBios, FlagIsNotMadeThroughALink) {
    Setup({});
    // The link target does not exist, so a create that followed the link would make /etc/planted.
    // The start has to fail instead, and the link itself must not count as a flag.
    sandbox::Symlink("/etc/planted", kFlag);
    EXPECT_EQ(QVELDCHABiosUpgradeStart(&holder), -1);
    EXPECT_EQ(Count("Failed to create bios upgrade flag"), 1);
    EXPECT_FALSE(sandbox::Exists("/etc/planted"));
    EXPECT_FALSE(DCHAIsBiosUpgrading());
}

// Works out 7.12 as 7 * 100 + 12 = 712. When either part is empty the result is -1 and the output
// keeps the 0 it had before the call.
TEST(DchaBiosSysVersion, MajorTimesHundredPlusMinor) {
    struct Case {
        const char *major, *minor;
        int result, version;
    } cases[] = {{"5", "2", 0, 502}, {"6", "0", 0, 600}, {"7", "12", 0, 712}, {"", "1", -1, 0}, {"6", "", -1, 0}};
    for (const Case &c : cases) {
        fake_dcha::Prepare({.major = c.major, .minor = c.minor});
        int v = 0;
        EXPECT_EQ(GetSysVersion(&v), c.result) << c.major << "." << c.minor;
        EXPECT_EQ(v, c.version);
    }
    EXPECT_EQ(GetSysVersion(nullptr), -1);
}
}  // namespace

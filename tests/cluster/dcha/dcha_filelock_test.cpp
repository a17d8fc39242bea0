/*
 * Exercises the two families of lock calls, which both hold an flock on a file under /tmp/dcha
 * through a stream kept in the caller's holder. One maps a command to a group and the group to a
 * lock file; the other takes a lock type directly. A successful lock fills the holder, and the
 * unlock closes it and sets it back to null, so the same holder has to be passed to both. The
 * families differ in how they wait and in what they log when the time runs out.
 */
#include <vector>

#include "dcha_fixture.hpp"

namespace {
using dcha_test::DchaTest;
using dcha_test::ForeignLock;
using dcha_test::IsLocked;

class FileLockTest : public DchaTest {};

// The row is the group minus one and selects the lock file: 0 for sys, 1 for hwinfo, 2 for
// install. A command outside the groups has group 0 and row -1.
TEST_F(FileLockTest, CommandGroupsAndRows) {
    struct Case {
        int cmd, group, row;
    };
    for (const Case &c : std::vector<Case>{{3, 1, 0}, {11, 1, 0}, {13, 1, 0}, {48, 1, 0}, {24, 2, 1},
                                           {25, 2, 1}, {26, 2, 1}, {47, 3, 2}, {12, 0, -1}, {0, 0, -1}, {40, 0, -1}}) {
        EXPECT_EQ(DCHAGetCmdLockGroup(c.cmd), c.group) << c.cmd;
        EXPECT_EQ(DCHAGetCmdLockGroupIndex(c.cmd), c.row) << c.cmd;
    }
}

// Result 1 means that no lock is needed, 0 that one was taken and -1 a failure. A caller that
// treats any nonzero value as an error would reject these commands.
TEST_F(FileLockTest, CommandWithoutGroupNeedsNoLock) {
    FILE *holder = nullptr;
    EXPECT_EQ(DCHACmdGroupFileLock(12, 3, &holder), 1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(DCHACmdGroupFileUnlock(12, &holder), 1);
    EXPECT_EQ(holder, nullptr);
}

TEST_F(FileLockTest, GroupLockAndUnlock) {
    FILE *holder = nullptr;
    ASSERT_EQ(DCHACmdGroupFileLock(25, 0, &holder), 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(IsLocked("/tmp/dcha/.dcha.ha.hwinfo.cmd.lock"));
    EXPECT_EQ(DCHACmdGroupFileUnlock(25, &holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(IsLocked("/tmp/dcha/.dcha.ha.hwinfo.cmd.lock"));
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

// Two retries make three attempts, and the last one is followed by a sleep as well, so the caller
// waits three seconds in all.
TEST_F(FileLockTest, GroupLockTimesOutWithASleepAfterEveryAttempt) {
    sandbox::WriteFile("/tmp/dcha/.dcha.ha.sys.cmd.lock", "");
    ForeignLock other("/tmp/dcha/.dcha.ha.sys.cmd.lock");
    FILE *holder = nullptr;
    EXPECT_EQ(DCHACmdGroupFileLock(3, 2, &holder), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(sandbox::Sleeps(), (std::vector<std::string>{"sleep 1", "sleep 1", "sleep 1"}));
    EXPECT_EQ(CountLogs("[DCHA-ERROR] dcha_filelock:"), 2);
    EXPECT_EQ(CountLogs("(DCHAChkIfLockAndLock): get lock on state controller timeout"), 1);
    EXPECT_EQ(CountLogs("(DCHAChkIfLockAndLock): Failed to get lock on command: 3"), 1);
}

// Unlocking needs the stream from the matching lock call. An empty holder is an error here, while
// a command without a group accepts one.
TEST_F(FileLockTest, GroupUnlockOfNullHolder) {
    FILE *holder = nullptr;
    EXPECT_EQ(DCHACmdGroupFileUnlock(47, &holder), -1);
    EXPECT_EQ(CountLogs("Failed to unlock, pointer is null index:2 path:/tmp/dcha/.dcha.ha.install.cmd.lock"), 1);
    EXPECT_EQ(CountLogs("UNLOCK FAILED!!!! (command:47 tid:"), 1);
    EXPECT_EQ(DCHACmdGroupFileLock(47, 0, nullptr), -1);
    EXPECT_EQ(CountLogs("(DCHAChkIfLockAndLock): Error parameter"), 1);
}

TEST_F(FileLockTest, TypedLockTimesOutSilentlyWithSleepsBetweenAttempts) {
    sandbox::WriteFile("/tmp/dcha/.dcha.ha.status.lock", "");
    ForeignLock other("/tmp/dcha/.dcha.ha.status.lock");
    FILE *holder = nullptr;
    // Ten retries make eleven attempts with ten sleeps between them; there is none after the last
    // attempt, unlike in the group lock.
    EXPECT_EQ(DCHAFileLock(1, 10, &holder), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(sandbox::Sleeps(), std::vector<std::string>(10, "sleep 1"));
    // The timeout is left to the caller to report, as DCHASetHAStatus does with a line of its own.
    EXPECT_EQ(CountLogs("DCHA"), 0);
}

TEST_F(FileLockTest, TypedLockWithoutRetriesIsOneAttempt) {
    sandbox::WriteFile("/tmp/dcha/.dcha.lock.upgrade.bios", "");
    ForeignLock other("/tmp/dcha/.dcha.lock.upgrade.bios");
    FILE *holder = nullptr;
    EXPECT_EQ(DCHAFileLock(11, 0, &holder), -1);
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

// This type keeps its file in the ui subdirectory, which the fixture has to make beforehand.
TEST_F(FileLockTest, TypedLockTakesAndReleases) {
    FILE *holder = nullptr;
    ASSERT_EQ(DCHAFileLock(9, 0, &holder), 0);
    EXPECT_TRUE(IsLocked("/tmp/dcha/ui/.dcha.lock.load.ui.dchalocalnode"));
    // A second holder in the same process is another owner and fails.
    FILE *second = nullptr;
    EXPECT_EQ(DCHAFileLock(9, 0, &second), -1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(DCHAFileUnlock(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(IsLocked("/tmp/dcha/ui/.dcha.lock.load.ui.dchalocalnode"));
    // The first unlock set the holder to null, so a repeated unlock fails without a log line and
    // cannot close the stream twice.
    EXPECT_EQ(DCHAFileUnlock(&holder), -1);
    EXPECT_EQ(DCHAFileUnlock(nullptr), -1);
    EXPECT_EQ(CountLogs("DCHA"), 0);
}

// A stream that is already in the holder is closed even though the new type is refused, so the
// caller loses the type 0 lock as well.
TEST_F(FileLockTest, UnknownTypeClosesAHeldStream) {
    FILE *holder = nullptr;
    ASSERT_EQ(DCHAFileLock(0, 0, &holder), 0);
    EXPECT_EQ(DCHAFileLock(4, 0, &holder), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(IsLocked("/tmp/dcha/.dcha.ha.conf.lock"));
    EXPECT_EQ(CountLogs("(DCHAFileLock): Error file lock type : 4"), 1);
    EXPECT_EQ(DCHAForceFileUnlock(4), -1);
}

// A file that cannot be opened is not retried: both calls allow three retries, yet there is one
// log line for each and no sleep.
TEST_F(FileLockTest, MissingDirectoryFailsEveryLock) {
    sandbox::RemoveAll("/tmp/dcha");
    FILE *holder = nullptr;
    EXPECT_EQ(DCHAFileLock(1, 3, &holder), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(DCHACmdGroupFileLock(3, 3, &holder), -1);
    EXPECT_EQ(CountLogs("failed to fopen /tmp/dcha/.dcha.ha.status.lock, errno=No such file or directory"), 1);
    EXPECT_EQ(CountLogs("failed to fopen /tmp/dcha/.dcha.ha.sys.cmd.lock, errno=No such file or directory"), 1);
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

// Opening the link for writing could empty or change its target, so the text of the victim file is
// compared too.
TEST_F(FileLockTest, LockFileIsNotFollowedThroughALink) {
    sandbox::WriteFile("/tmp/victim", "keep me");
    sandbox::Symlink("/tmp/victim", "/tmp/dcha/.dcha.ha.conf.lock");
    FILE *holder = nullptr;
    EXPECT_EQ(DCHAFileLock(0, 0, &holder), -1);
    EXPECT_EQ(sandbox::ReadFile("/tmp/victim"), "keep me");
    EXPECT_EQ(CountLogs("failed to fopen /tmp/dcha/.dcha.ha.conf.lock"), 1);
}

TEST_F(FileLockTest, ForceUnlockRemovesTheFile) {
    EXPECT_EQ(DCHAForceFileUnlock(12), 0);  // absent file is fine
    FILE *holder = nullptr;
    ASSERT_EQ(DCHAFileLock(12, 0, &holder), 0);
    EXPECT_EQ(DCHAForceFileUnlock(12), 0);
    EXPECT_FALSE(sandbox::Exists("/tmp/dcha/.dcha.check.healthy.status.lock"));
    // A new locker gets a new file while the old holder keeps its lock.
    FILE *other = nullptr;
    // flock belongs to the open file and not to its path. The old holder still locks the removed
    // file, so two owners now hold type 12 at once.
    EXPECT_EQ(DCHAFileLock(12, 0, &other), 0);
    EXPECT_EQ(DCHAFileUnlock(&other), 0);
    EXPECT_EQ(DCHAFileUnlock(&holder), 0);
}

// The second argument is 1 to lock and 0 to unlock. Unlike DCHAFileUnlock, the repeated unlock
// writes a log line; the null call writes none, which leaves one line in total.
TEST_F(FileLockTest, AdjustSystemRaidLock) {
    FILE *holder = nullptr;
    EXPECT_EQ(QVELDCHAAdjustSystemRaidLock(nullptr, 1), -1);
    ASSERT_EQ(QVELDCHAAdjustSystemRaidLock(&holder, 1), 0);
    EXPECT_TRUE(IsLocked("/tmp/dcha/.dcha.adjust.sys.disk.lock"));
    EXPECT_EQ(QVELDCHAAdjustSystemRaidLock(&holder, 0), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(QVELDCHAAdjustSystemRaidLock(&holder, 0), -1);
    EXPECT_EQ(CountLogs("(QVELDCHAAdjustSystemRaidLock): Failed to unlock."), 1);
    EXPECT_EQ(CountLogs("DCHA"), 1);
}

TEST_F(FileLockTest, LogLineShape) {
    EXPECT_EQ(DCHAForceFileUnlock(99), -1);
    auto records = sandbox::SyslogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level(), LOG_ERR);
    // The low three bits of a syslog priority are the level; shifting them out leaves the
    // facility.
    EXPECT_EQ(records[0].priority >> 3, LOG_USER >> 3);
    EXPECT_EQ(records[0].message.rfind("[DCHA-ERROR] dcha_filelock:", 0), 0u) << records[0].message;
    EXPECT_NE(records[0].message.find("(DCHAForceFileUnlock): Error file lock type : 99"), std::string::npos);
}
}  // namespace

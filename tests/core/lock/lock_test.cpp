// Named lock files under "/run/qvelsdk/lock/" (sandbox: fixed paths, sleeps
// recorded instead of slept).
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "qvel/error.h"
#include "qvel/lock.h"
#include "support/lock_holder.hpp"
#include "support/sandbox.hpp"

namespace {
// Drives QLIBCFileLock and QLIBCFileUnlock and looks at the outcome from three sides: the return
// value with the last error, the calling thread's row table, and a flock attempt from a forked
// process. A mask carries the rows in its upper bits and the flock mode in its low four, so 0x105
// is row 0x100 with mode 5. The fixture prepares the directory before a test and closes the rows
// after it. Contention comes from a LockHolder or a second thread, and retries are counted from
// the recorded sleeps.
constexpr const char *kHostFile = "/run/qvelsdk/lock/lock_host";
constexpr const char *kInfoFile = "/run/qvelsdk/lock/lock_qvelinfo";
constexpr int kShNb = LOCK_SH | LOCK_NB;  // 5
constexpr int kExNb = LOCK_EX | LOCK_NB;  // 6

// The table ends at the row whose bit is 0. The reference points into the calling thread's own
// table, so a test can keep it and watch the row change across later calls. An unknown bit throws
// rather than handing out the end row.
const FILE_LOCK_ENTRY &Row(uint32_t bit) {
    for (const FILE_LOCK_ENTRY *r = QLIBIFileLockTableGet()->rows; r->bit != 0; ++r)
        if (r->bit == bit) return *r;
    throw std::runtime_error("no row");
}

// Whether another process could take the file exclusively right now.
bool OtherProcessCanLock(const char *path) {
    pid_t pid = fork();
    if (pid == 0) {
        // Opening the file anew gives the child its own open file description, so its flock
        // conflicts with the parent's. An inherited descriptor would share the parent's lock and
        // prove nothing. A file that cannot be opened also counts as not lockable.
        int fd = open(path, O_RDONLY);
        // Leaving the process closes the descriptor, so a successful attempt does not keep the
        // lock. _exit also skips the exit handlers and stdio buffers copied from the parent.
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Holder = qvel::test::LockHolder;

class LockTest : public ::testing::Test {
protected:
    // The directory has to exist before the check runs, and the sleeps are cleared last so that a
    // test counts only its own retries.
    void SetUp() override {
        sandbox::MakeDirs("/run/qvelsdk/lock");
        QLIBCFileLockCheckDir();
        sandbox::ClearSleeps();
    }
    // Some tests end with a row still held, such as the one that retakes the lock after the
    // timeouts. Closing the rows here keeps that from reaching the next test.
    void TearDown() override { QLIBIFileLockTableCloseAll(); }
};

TEST_F(LockTest, SystemCallersMaskAndRelease) {
    ASSERT_EQ(QLIBCFileLock(0x105, 5), 0);
    const FILE_LOCK_ENTRY &host = Row(QLIBC_LOCK_HOST);
    EXPECT_NE(host.pFile, nullptr);
    EXPECT_EQ(host.refCount, 1);
    EXPECT_EQ(host.lockOp, kShNb);
    // A shared lock is enough to refuse the other process, because that one asks for LOCK_EX.
    EXPECT_FALSE(OtherProcessCanLock(kHostFile));
    // Lock files are close-on-exec: a program started meanwhile cannot keep
    // the lock after this process lets go.
    EXPECT_TRUE(fcntl(fileno(host.pFile), F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(QLIBCFileUnlock(0x100), 0);
    EXPECT_EQ(host.pFile, nullptr);
    EXPECT_EQ(host.refCount, 0);
    EXPECT_TRUE(OtherProcessCanLock(kHostFile));
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST_F(LockTest, NestedCallsAreCounted) {
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_HOST | kExNb, 0), 0);
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_HOST | kShNb, 0), 0);
    const FILE_LOCK_ENTRY &host = Row(QLIBC_LOCK_HOST);
    // The count goes 1, 2, then 1 and 0 with the two unlocks; the file becomes free only at 0.
    EXPECT_EQ(host.refCount, 2);
    EXPECT_EQ(host.lockOp, kExNb);  // the nested call keeps the mode it has
    EXPECT_EQ(QLIBCFileUnlock(QLIBC_LOCK_HOST), 0);
    EXPECT_EQ(host.refCount, 1);
    EXPECT_FALSE(OtherProcessCanLock(kHostFile));
    EXPECT_EQ(QLIBCFileUnlock(QLIBC_LOCK_HOST | 0xF), 0);  // low bits ignored
    EXPECT_EQ(host.pFile, nullptr);
    EXPECT_TRUE(OtherProcessCanLock(kHostFile));
    // Rows not held are ignored.
    EXPECT_EQ(QLIBCFileUnlock(QLIBC_LOCK_HOST | QLIBC_LOCK_PW), 0);
}

TEST_F(LockTest, SharedHoldIsNotMadeExclusive) {
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_HOST | kShNb, 0), 0);
    // The error is reset so that ERR_LOCK_FAILED below can only come from the next call.
    QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
    // A timeout of 5 would leave room for retries, but waiting cannot help when the caller itself
    // holds the shared lock. The PW row named in the same mask must not stay taken either.
    EXPECT_EQ(QLIBCFileLock(QLIBC_LOCK_PW | QLIBC_LOCK_HOST | kExNb, 5), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
    EXPECT_TRUE(sandbox::Sleeps().empty());  // refused at once, not retried
    EXPECT_EQ(Row(QLIBC_LOCK_HOST).refCount, 1);
    EXPECT_EQ(Row(QLIBC_LOCK_PW).pFile, nullptr);
}

// Tries are counted, not waited: the sandbox records each 50 ms sleep.
TEST_F(LockTest, TimeoutsAgainstAnotherProcess) {
    Holder holder(kHostFile);
    ASSERT_TRUE(holder.locked());
    struct {
        int timeout;
        // At 0.05 s a sleep, one second is 20 sleeps and three seconds are 60. Timeout 0 means a
        // single try without a sleep.
        size_t sleeps;
    } cases[] = {{0, 0}, {1, 20}, {3, 60}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeout);
        // The record grows across calls, so each case starts from an empty one.
        sandbox::ClearSleeps();
        EXPECT_EQ(QLIBCFileLock(0x106, c.timeout), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
        std::vector<double> sleeps = sandbox::SleepSeconds();
        EXPECT_EQ(sleeps.size(), c.sleeps);
        for (double s : sleeps) EXPECT_DOUBLE_EQ(s, 0.05);
        EXPECT_EQ(Row(QLIBC_LOCK_HOST).pFile, nullptr);
        EXPECT_EQ(Row(QLIBC_LOCK_HOST).refCount, 0);
    }
    holder.Release();
    // The same request succeeds at its first try once the holder is gone, which shows that the
    // failed calls left nothing behind.
    EXPECT_EQ(QLIBCFileLock(0x106, 0), 0);
}

TEST_F(LockTest, ForeverWaitsUntilTheHolderLetsGo) {
    Holder holder(kHostFile);
    ASSERT_TRUE(holder.locked());
    // The holder lets go once three retries have been recorded.
    std::thread releaser([&] {
        // The main thread is stuck inside QLIBCFileLock at this point, so another thread has to
        // watch the record and release the holder.
        while (sandbox::Sleeps().size() < 3) {
        }
        holder.Release();
    });
    EXPECT_EQ(QLIBCFileLock(0x106, -1), 0);
    releaser.join();
    // More than three is possible: the main thread can retry again between the third record and
    // the release.
    EXPECT_GE(sandbox::Sleeps().size(), 3u);
}

TEST_F(LockTest, FailedCallGivesBackWhatItTook) {
    Holder holder(kHostFile);
    ASSERT_TRUE(holder.locked());
    // The lock_qvelinfo file is free and lock_host is not. Whichever is tried first, the free one
    // must end up closed, with count 0.
    EXPECT_EQ(QLIBCFileLock(QLIBC_LOCK_QVELINFO | QLIBC_LOCK_HOST | kExNb, 0), -1);
    EXPECT_EQ(Row(QLIBC_LOCK_QVELINFO).pFile, nullptr);
    EXPECT_EQ(Row(QLIBC_LOCK_QVELINFO).refCount, 0);
    EXPECT_TRUE(OtherProcessCanLock(kInfoFile));

    // A row held before the failed call keeps its count.
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_QVELINFO | kShNb, 0), 0);
    // Only what this call added may be undone, so the count stays at 1 and the stream stays open.
    EXPECT_EQ(QLIBCFileLock(QLIBC_LOCK_QVELINFO | QLIBC_LOCK_HOST | kShNb, 0), -1);
    EXPECT_EQ(Row(QLIBC_LOCK_QVELINFO).refCount, 1);
    EXPECT_NE(Row(QLIBC_LOCK_QVELINFO).pFile, nullptr);
}

TEST_F(LockTest, MissingFileIsCreatedReadOnly) {
    // SetUp has already had the files made, so the file is removed here to let the lock call
    // itself create it.
    unlink(kHostFile);
    ASSERT_EQ(QLIBCFileLock(0x105, 5), 0);
    struct stat st;
    ASSERT_EQ(stat(kHostFile, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 07777 brings the setuid, setgid and sticky bits into the comparison, so none of
    // them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(QLIBCFileUnlock(0x100), 0);
}

TEST_F(LockTest, MissingDirectoryFailsEveryCall) {
    sandbox::RemoveAll("/run/qvelsdk/lock");
    EXPECT_EQ(QLIBCFileLockCheckDir(), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(QLIBCFileLock(0x105, 5), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_TRUE(sandbox::Sleeps().empty());
    // The check comes first: without the directory even a mask without rows,
    // or a bad timeout, fails with the check's error.
    QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
    EXPECT_EQ(QLIBCFileLock(0x6, 5), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
    // With the directory in place the same call reports ERR_LOCK_FAILED, so the error code shows
    // which of the two checks ran first.
    EXPECT_EQ(QLIBCFileLock(0x105, -2), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

TEST_F(LockTest, MaskWithoutRowsSucceedsAtOnceAfterTheCheck) {
    unlink(kHostFile);
    // 0x6 holds only a flock mode and names no row.
    EXPECT_EQ(QLIBCFileLock(0x6, 5), 0);
    EXPECT_TRUE(sandbox::Sleeps().empty());
    // The check made the missing lock file, although no row was asked.
    struct stat st;
    EXPECT_EQ(stat(kHostFile, &st), 0);
    EXPECT_EQ(Row(QLIBC_LOCK_HOST).pFile, nullptr);
}

TEST_F(LockTest, NegativeTimeoutOtherThanForeverFails) {
    EXPECT_EQ(QLIBCFileLock(0x105, -2), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(Row(QLIBC_LOCK_HOST).pFile, nullptr);
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST_F(LockTest, ForkedChildHoldsNothingAndParentKeepsTheLock) {
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_HOST | QLIBC_LOCK_PW | kExNb, 0), 0);
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_HOST | kExNb, 0), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Each check has its own bit, so the exit status tells which failed: 1 for a row still
        // filled, 2 for a lock that was lost, 4 for a failed unlock.
        int bad = 0;
        for (const FILE_LOCK_ENTRY *r = QLIBIFileLockTableGet()->rows; r->bit != 0; ++r)
            if (r->pFile != nullptr || r->refCount != 0 || r->lockOp != 0) bad = 1;
        // The child's copy is closed, not unlocked: the lock is still taken.
        int fd = open(kHostFile, O_RDONLY);
        // After fork both processes share one open file description, and LOCK_UN on the child's
        // copy would release the parent's lock. Closing the copy leaves it in place, so this fresh
        // attempt must be refused.
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) bad |= 2;
        // Unlocking in the child touches nothing of the parent's.
        if (QLIBCFileUnlock(QLIBC_LOCK_HOST) != 0) bad |= 4;
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Row(QLIBC_LOCK_HOST).refCount, 2);
    EXPECT_FALSE(OtherProcessCanLock(kHostFile));
    // The host row was taken twice and PW once: this call brings them to 1 and 0, and the next one
    // frees the host file.
    EXPECT_EQ(QLIBCFileUnlock(QLIBC_LOCK_HOST | QLIBC_LOCK_PW), 0);
    EXPECT_EQ(QLIBCFileUnlock(QLIBC_LOCK_HOST), 0);
    EXPECT_TRUE(OtherProcessCanLock(kHostFile));
}

// Each thread has its own table, so threads exclude each other like processes.
TEST_F(LockTest, ThreadsHaveTablesOfTheirOwn) {
    ASSERT_EQ(QLIBCFileLock(QLIBC_LOCK_HOST | kExNb, 0), 0);
    int otherResult = 0;
    bool otherSawClosedRow = false;
    std::thread t([&] {
        // Row runs inside the new thread and therefore reads that thread's table, not the one in
        // which the lock was just recorded.
        otherSawClosedRow = Row(QLIBC_LOCK_HOST).pFile == nullptr;
        otherResult = QLIBCFileLock(QLIBC_LOCK_HOST | kExNb, 0);
    });
    // The two results are plain variables, so they may be read only after the join.
    t.join();
    EXPECT_TRUE(otherSawClosedRow);
    EXPECT_EQ(otherResult, -1);
    EXPECT_EQ(QLIBCFileUnlock(QLIBC_LOCK_HOST), 0);
}

TEST(LockTableTest, RowsInFixedOrderWithoutGaps) {
    const FILE_LOCK_ENTRY *rows = QLIBIFileLockTableGet()->rows;
    uint32_t all = 0;
    int n = 0;
    for (; rows[n].bit != 0; ++n) {
        EXPECT_EQ(all & rows[n].bit, 0u);
        all |= rows[n].bit;
        // rfind with start position 0 can match only at the beginning, which makes this a test for
        // the prefix.
        EXPECT_EQ(std::string(rows[n].szPath).rfind("/run/qvelsdk/lock/lock_", 0), 0u);
    }
    EXPECT_EQ(n, FILE_LOCK_ROWS);
    // The rows together use the bits from 0x10 upwards and leave the low four to the flock mode.
    EXPECT_EQ(all, 0xFFFFFFF0u);
    EXPECT_EQ(rows[0].bit, 0x800u);
    // Paths are compared to the letter, because processes exclude each other only if they open the
    // same file.
    EXPECT_STREQ(rows[0].szPath, "/run/qvelsdk/lock/lock_qvelinfo");
    EXPECT_EQ(rows[4].bit, 0x100u);
    EXPECT_STREQ(rows[4].szPath, "/run/qvelsdk/lock/lock_host");
    EXPECT_STREQ(rows[26].szPath, "/run/qvelsdk/lock/lock_sshd_refernce");
    EXPECT_EQ(rows[27].bit, 0x80000000u);
}
}  // namespace

// Pid files, liveness, and the retried fgets and write.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "proc_test_util.hpp"
#include "qvel/proc.h"

namespace {
using proctest::ScratchDir;

// Covers pid files, the liveness tests, and the fgets and write wrappers that try again after an
// interrupting signal. Pid files are written to a scratch directory by a temporary stream that
// closes at the end of its statement, so the text is in place before the call under test. The
// processes are real: this one, one already reaped, and one that runs as another user. For the
// retries an Interrupter thread signals the blocked main thread a set number of times and then may
// let the call finish.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
}

TEST(PidFileTest, ReadTable) {
    ScratchDir dir;
    struct {
        const char *content;
        int expected;
    } cases[] = {{"1234\n", 1234}, {"77", 77}, {"abc\n", 0}, {"", 0}, {"  42 x", 42}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        WriteText(dir / "pid", c.content);
        // Leading blanks are skipped and reading stops after the digits, so "  42 x" gives 42. A
        // file without a number gives 0, while one that cannot be opened gives -1.
        EXPECT_EQ(QLIBCProcPidFileRead((dir / "pid").c_str()), c.expected);
    }
    EXPECT_EQ(QLIBCProcPidFileRead((dir / "missing").c_str()), -1);
    EXPECT_EQ(QLIBCProcPidFileRead(nullptr), -1);
}

TEST(PidFileTest, SignalByPidFile) {
    ScratchDir dir;
    std::string pidFile = dir / "pid";
    WriteText(pidFile, std::to_string(getpid()) + "\n");
    // Signal 0 delivers nothing and only asks whether the process could be signalled, so the test
    // can aim at itself.
    EXPECT_EQ(QLIBCProcSignalByPidFile(pidFile.c_str(), 0), 0);
    EXPECT_TRUE(QLIBCProcAliveByPidFile(pidFile.c_str()));

    // A pid of 0 counts as unusable content: passed to kill, it would address the caller's whole
    // process group.
    struct {
        const char *content;  // null: no file
        int sig;
        QVELERR err;
    } failures[] = {
        {"abc\n", 0, ERR_OPEN_FAILED},
        {"0\n", 0, ERR_OPEN_FAILED},
        {nullptr, 0, ERR_OPEN_FAILED},
        {"1\n", -1, ERR_BAD_PARAMETERS},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.content ? f.content : "(missing)");
        unlink(pidFile.c_str());
        if (f.content) WriteText(pidFile, f.content);
        EXPECT_EQ(QLIBCProcSignalByPidFile(pidFile.c_str(), f.sig), -1);
        EXPECT_EQ(QLIBCErrGet(), f.err);
        // The liveness test takes no signal number, so the case with signal -1 does not apply to
        // it.
        if (f.sig == 0) {
            EXPECT_FALSE(QLIBCProcAliveByPidFile(pidFile.c_str()));
        }
    }
    EXPECT_EQ(QLIBCProcSignalByPidFile(nullptr, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);

    // A pid that names no process any more.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    // The child must be reaped first, because a zombie still answers signal 0.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    WriteText(pidFile, std::to_string(gone) + "\n");
    EXPECT_EQ(QLIBCProcSignalByPidFile(pidFile.c_str(), 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SYS_UNKNOWN);
    EXPECT_FALSE(QLIBCProcAlive(gone));
}

// Seen from another unprivileged user, a live process is alive for
// QLIBCProcAlive (EPERM) and not for the pid-file test.
TEST(AliveTest, OtherUsersProcess) {
    ScratchDir dir;
    // Keeps the other process alive: it blocks in read until the last write end of this pipe is
    // closed.
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    pid_t other = fork();
    if (other == 0) {
        // If the child kept its own copy of the write end, its read would never reach end of file.
        close(hold[1]);
        // Changing to another user needs privileges at the start. Setting all three ids leaves no
        // way back, which is why both changes happen in child processes.
        if (setresuid(65534, 65534, 65534) != 0) _exit(1);
        char c;
        while (read(hold[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(hold[0]);
    std::string pidFile = dir / "pid";
    WriteText(pidFile, std::to_string(other) + "\n");
    // The process running as 65533 must be able to enter the directory to read the pid file.
    chmod(dir.path().c_str(), 0755);
    int rc = proctest::InChild([&] {
        // Differs from 65534, so kill fails with EPERM. One function takes that as alive, the
        // other as an error, and the return codes tell which expectation failed.
        if (setresuid(65533, 65533, 65533) != 0) return 10;
        if (!QLIBCProcAlive(other)) return 11;
        if (QLIBCProcAliveByPidFile(pidFile.c_str())) return 12;
        return QLIBCErrGet() == ERR_SYS_UNKNOWN ? 0 : 13;
    });
    // Has to come before waitpid, since the other process ends only once the pipe is closed.
    close(hold[1]);
    waitpid(other, nullptr, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(QLIBCProcAlive(getpid()));
    // For kill, 0 and -1 stand for groups of processes and could succeed, so they must not count
    // as a live process.
    EXPECT_FALSE(QLIBCProcAlive(0));
    EXPECT_FALSE(QLIBCProcAlive(-1));
}

TEST(RetryTest, BadParametersAndErrnoKept) {
    char buf[8];
    errno = 1234;
    EXPECT_EQ(QLIBCProcFgets(buf, 0, stdin), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QLIBCProcFgets(nullptr, 8, stdin), nullptr);
    EXPECT_EQ(QLIBCProcFgets(buf, 8, nullptr), nullptr);
    EXPECT_EQ(QLIBCProcWrite(1, buf, 0), -1);
    EXPECT_EQ(QLIBCProcWrite(-1, buf, 1), -1);
    EXPECT_EQ(QLIBCProcWrite(1, nullptr, 1), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);

    // A real failure leaves errno as it was too.
    errno = 1234;
    // Descriptor 9999 is not open, so the system call sets errno, and the wrapper has to put the
    // old value back.
    EXPECT_EQ(QLIBCProcWrite(9999, "x", 1), -1);
    EXPECT_EQ(errno, 1234);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(QLIBCProcWrite(fds[1], "hello\n", 6), 6);
    close(fds[1]);
    FILE *fp = fdopen(fds[0], "r");
    errno = 4321;
    EXPECT_STREQ(QLIBCProcFgets(buf, sizeof buf, fp), "hello\n");
    EXPECT_EQ(QLIBCProcFgets(buf, sizeof buf, fp), nullptr);  // end of file
    EXPECT_EQ(errno, 4321);
    fclose(fp);
}

// Interrupts a thread blocked in read or write a given number of times:
// each time it waits until the thread sleeps in the system call, then sends
// a signal whose handler does not restart the call.
class Interrupter {
public:
    // Takes the kernel's thread id, as gettid gives it, and the number of the system call in which
    // the thread is expected to block.
    Interrupter(pid_t tid, long syscallNr) : tid_(tid), nr_(syscallNr) {}
    // Sends n interrupts, then runs after().
    template <typename Fn>
    std::thread Start(int n, Fn after) {
        // The thread uses this object through its pointer, so the object must outlive it; the
        // tests join before it goes out of scope.
        return std::thread([this, n, after] {
            for (int i = 0; i < n; ++i) {
                // Read before the signal is sent. Read afterwards, it might already include the
                // handler's step, and the wait below would never end.
                int before = gHandled.load();
                while (!BlockedInCall()) sched_yield();
                // Aims at one thread; a signal sent to the whole process could be handled by
                // another one and leave the call undisturbed.
                syscall(SYS_tgkill, getpid(), tid_, SIGUSR1);
                while (gHandled.load() == before) sched_yield();
            }
            after();
        });
    }
    static void Install() {
        struct sigaction sa {};
        // The handler only raises an atomic counter, by which the sending thread learns that the
        // signal was handled.
        sa.sa_handler = [](int) { gHandled.fetch_add(1); };
        sa.sa_flags = 0;  // no SA_RESTART: the blocked call fails with EINTR
        sigaction(SIGUSR1, &sa, nullptr);
    }
    static std::atomic<int> gHandled;

private:
    bool BlockedInCall() const {
        std::string base = "/proc/self/task/" + std::to_string(tid_);
        std::ifstream stat(base + "/stat");
        std::string statLine;
        std::getline(stat, statLine);
        // The program name stands in parentheses and may itself hold blanks or a ')', so the
        // search runs from the end. In "12 (name) S" the state letter is two places after the last
        // ')'.
        auto close = statLine.rfind(')');
        if (close == std::string::npos || close + 2 >= statLine.size() || statLine[close + 2] != 'S') return false;
        std::ifstream sc(base + "/syscall");
        long nr = -1;
        sc >> nr;
        return nr == nr_;
    }
    pid_t tid_;
    long nr_;
};
std::atomic<int> Interrupter::gHandled{0};

// The wrapper makes three tries in all. After two interrupts the third try gets the data; a third
// interrupt uses up the last try and the result is null.
TEST(RetryTest, FgetsRetriesTwiceMore) {
    Interrupter::Install();
    for (int interrupts : {2, 3}) {
        SCOPED_TRACE(interrupts);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        FILE *fp = fdopen(fds[0], "r");
        Interrupter in(gettid(), SYS_read);
        int wfd = fds[1];
        std::thread t = in.Start(interrupts, [wfd, interrupts] {
            // With three interrupts nothing is written, so the null result can come only from
            // giving up.
            if (interrupts < 3 && write(wfd, "data\n", 5) != 5) abort();
        });
        char buf[16];
        // The interrupted reads set errno to EINTR, which must not reach the caller.
        errno = 77;
        char *r = QLIBCProcFgets(buf, sizeof buf, fp);
        EXPECT_EQ(errno, 77);
        if (interrupts < 3) {
            EXPECT_STREQ(r, "data\n");
        } else {
            EXPECT_EQ(r, nullptr);
        }
        t.join();
        close(wfd);
        fclose(fp);
    }
}

TEST(RetryTest, WriteRetriesTwiceMore) {
    Interrupter::Install();
    for (int interrupts : {2, 3}) {
        SCOPED_TRACE(interrupts);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Fill the pipe so that the next write blocks.
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        // Blocks of 4096 bytes fill the pipe quickly until one no longer fits; the single bytes
        // that follow use up what room is left.
        char block[4096] = {};
        while (write(fds[1], block, sizeof block) > 0) {
        }
        while (write(fds[1], block, 1) > 0) {
        }
        // Back to blocking mode, as a full pipe would otherwise make the write fail at once
        // instead of sleeping.
        fcntl(fds[1], F_SETFL, 0);
        Interrupter in(gettid(), SYS_write);
        int rfd = fds[0];
        std::thread t = in.Start(interrupts, [rfd, interrupts] {
            char drain[4096];
            // Draining makes room for the one byte, so the third try succeeds. With three
            // interrupts the pipe stays full.
            if (interrupts < 3 && read(rfd, drain, sizeof drain) <= 0) abort();
        });
        errno = 55;
        ssize_t r = QLIBCProcWrite(fds[1], "z", 1);
        EXPECT_EQ(errno, 55);
        EXPECT_EQ(r, interrupts < 3 ? 1 : -1);
        // Joined before the descriptors are closed, because the thread may still be reading from
        // the pipe.
        t.join();
        close(fds[0]);
        close(fds[1]);
    }
}
}  // namespace

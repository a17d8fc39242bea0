// Running programs: the child's preparations, exit codes, SIGCHLD handling.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "probe_report.hpp"
#include "proc_test_util.hpp"
#include "qvel/lock.h"
#include "qvel/proc.h"

namespace {
using proctest::ScratchDir;

// The parent's state that each preparation changes: a working directory, an
// extra variable, a nice value, stdin on a file, an inheritable descriptor
// and a held lock-table row.
class SpawnTest : public ::testing::Test {
protected:
    // Gives the parent a state that differs from what each preparation would produce, so a report
    // shows whether the preparation took place. The old values are kept for TearDown, which gtest
    // runs even when an assertion here ends SetUp early.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        const char *path = getenv("PATH");
        if (path) oldPath_ = path;
        // The odd last directory makes this value recognisable: the path-only cases compare the
        // whole string.
        setenv("PATH", "/usr/bin:/bin:/probe-path", 1);
        setenv("QVEL_PROBE_MARK", "1", 1);
        // Raising the nice value needs no privilege, and 5 can be told from the 0 expected after a
        // priority reset.
        ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 5), 0);

        Write(dir_ / "stdin", "");
        // The copy must be made before dup2 replaces descriptor 0, or the original stdin could not
        // be put back.
        savedStdin_ = dup(0);
        int in = open((dir_ / "stdin").c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        dup2(in, 0);
        close(in);

        Write(dir_ / "extra", "");
        extraFd_ = open((dir_ / "extra").c_str(), O_RDONLY);  // inheritable on purpose
        // Above the standard streams, so redirecting 0 to 2 cannot replace it by accident.
        ASSERT_GE(extraFd_, 3);

        Write(dir_ / "lockfile", "");
        FILE_LOCK_ENTRY &row = QLIBIFileLockTableGet()->rows[4];
        // Opened without close-on-exec, so the descriptor would show up in the probe's report if
        // nothing closed it between fork and exec.
        row.pFile = fopen((dir_ / "lockfile").c_str(), "r");
        ASSERT_NE(row.pFile, nullptr);
        row.refCount = 1;
        row.lockOp = 5;
    }
    void TearDown() override {
        // The table outlives the fixture, so the row is emptied again for the next test. The
        // stream is closed before its pointer is cleared.
        FILE_LOCK_ENTRY &row = QLIBIFileLockTableGet()->rows[4];
        if (row.pFile) fclose(row.pFile);
        row.pFile = nullptr;
        row.refCount = row.lockOp = 0;
        if (extraFd_ >= 0) close(extraFd_);
        if (savedStdin_ >= 0) {
            dup2(savedStdin_, 0);
            close(savedStdin_);
        }
        setpriority(PRIO_PROCESS, 0, 0);
        unsetenv("QVEL_PROBE_MARK");
        // An empty oldPath_ stands for a PATH that was not set, and that state is restored by
        // removing the variable.
        if (oldPath_.empty()) unsetenv("PATH");
        else setenv("PATH", oldPath_.c_str(), 1);
        // dir_ is destroyed after TearDown, so the process leaves the directory first.
        if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }
    // Returns void because the ASSERT macros return from the function without a value.
    static void Write(const std::string &path, const std::string &text) {
        FILE *fp = fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(text.c_str(), fp);
        fclose(fp);
    }

    ScratchDir dir_;
    std::string oldCwd_, oldPath_;
    // -1 means not opened yet, so TearDown skips the descriptor if SetUp stopped before reaching
    // it.
    int savedStdin_ = -1;
    int extraFd_ = -1;
};

// One row: the flags to pass and the effects expected in the probe's report. A false field means
// that the parent's state must show through instead.
struct PrepCase {
    const char *name;
    SPAWN_FLAGS flags;
    bool cwdRoot, pathOnly, stdioNull, extraClosed, leader, niceZero;
};

// The single-flag rows show that a flag has its own effect and no other. The close_locks row
// expects no change, since the lock rows are closed whatever the flags. 0xAB is the default 0xBB
// without bit 0x10 and keeps the directory; 0xB3 is 0xBB without bit 0x08 and keeps the
// environment. 0x1BF lacks bit 0x40, which the detach test adds, so the call still waits and
// returns the exit code.
const PrepCase kPrepCases[] = {
    {"none", 0, false, false, false, false, false, false},
    {"stdio_null", SPAWN_STDIO_NULL, false, false, true, false, false, false},
    {"close_locks", SPAWN_CLOSE_LOCKS, false, false, false, false, false, false},
    {"close_fds", SPAWN_CLOSE_FDS, false, false, false, true, false, false},
    {"env_path_only", SPAWN_ENV_PATH_ONLY, false, true, false, false, false, false},
    {"chdir_root", SPAWN_CHDIR_ROOT, true, false, false, false, false, false},
    {"setsid", SPAWN_SETSID, false, false, false, false, true, false},
    {"priority_reset", SPAWN_PRIORITY_RESET, false, false, false, false, false, true},
    {"default_0xBB", SPAWN_DEFAULT, true, true, true, false, true, true},
    {"cwd_kept_0xAB", 0xAB, false, true, true, false, true, true},
    {"env_kept_0xB3", 0xB3, true, false, true, false, true, true},
    {"everything_but_detach", 0x1BF & ~SPAWN_AS_OWNER, true, true, true, true, true, true},
};

TEST_F(SpawnTest, PreparationsOfEachFlagSet) {
    for (const PrepCase &c : kPrepCases) {
        SCOPED_TRACE(c.name);
        // A report file for each case, so a run that wrote nothing cannot pass on the report of
        // the case before.
        std::string report = dir_ / (std::string("report-") + c.name);
        // The probe exits with its CODE argument. 7 differs from the probe's own error codes, 96
        // to 99, and from the 255 of a failed exec.
        int rc = QLIBCProcExecl(probe::Path(), c.flags, "report", report.c_str(), "7", nullptr);
        EXPECT_EQ(rc, 7);
        probe::Report r = probe::Read(report);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.argv, (std::vector<std::string>{probe::Path(), "report", report, "7"}));
        EXPECT_EQ(r.cwd, c.cwdRoot ? "/" : dir_.path());
        if (c.pathOnly) {
            // Compares the whole list, so one surviving variable besides PATH fails the case.
            EXPECT_EQ(r.env, std::vector<std::string>{"PATH=/usr/bin:/bin:/probe-path"});
        } else {
            EXPECT_NE(std::find(r.env.begin(), r.env.end(), "QVEL_PROBE_MARK=1"), r.env.end());
        }
        for (int fd = 0; fd <= 2; ++fd) {
            ASSERT_TRUE(r.fds.count(fd)) << fd;
            if (c.stdioNull) {
                EXPECT_EQ(r.fds[fd], "/dev/null") << fd;
            }
        }
        // Just stdin is compared here, because stdout and stderr are whatever the test runner
        // supplied.
        if (!c.stdioNull) {
            EXPECT_EQ(r.fds[0], dir_ / "stdin");
        }
        // Checks both directions: the file must be gone when the case closes descriptors and must
        // still be open when it does not.
        EXPECT_EQ(r.HasFdTarget(dir_ / "extra"), !c.extraClosed);
        // Whatever the flags, the fork child handler has closed the lock rows.
        EXPECT_FALSE(r.HasFdTarget(dir_ / "lockfile"));
        EXPECT_EQ(r.session, c.leader ? "leader" : "inherited");
        EXPECT_EQ(r.nice, c.niceZero ? 0 : 5);
    }
    // The parent keeps its own lock row whatever the child closed.
    EXPECT_NE(QLIBIFileLockTableGet()->rows[4].pFile, nullptr);
    // The child closes rows in its own copy of the memory after the fork, so the parent's count
    // must still be 1.
    EXPECT_EQ(QLIBIFileLockTableGet()->rows[4].refCount, 1);
}

TEST_F(SpawnTest, EnvironmentWithoutPathStaysEmpty) {
    unsetenv("PATH");
    std::string report = dir_ / "report";
    // With PATH unset, nothing may be made up in its place, not even an empty "PATH=" entry. The
    // report has no CODE argument, so the probe exits with 0.
    ASSERT_EQ(QLIBCProcExecl(probe::Path(), SPAWN_ENV_PATH_ONLY, "report", report.c_str(), nullptr), 0);
    EXPECT_TRUE(probe::Read(report).env.empty());
}

TEST_F(SpawnTest, DetachReturnsAtOnceAndRunsInItsOwnSession) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // the program inherits the write end; EOF means it ended
    std::string report = dir_ / "report";
    // 0xFB is the default 0xBB plus the detach bit 0x40. It does not close extra descriptors,
    // which the pipe relies on: the program has to inherit the write end. The exit code 9 goes to
    // nobody, so the call returns 0.
    int rc = QLIBCProcExecl(probe::Path(), 0xFB, "report", report.c_str(), "9", nullptr);
    // While the parent holds a write end, the read loop below would never see the end of the pipe.
    close(fds[1]);
    EXPECT_EQ(rc, 0);
    // Only the intermediate process was ours, and it has been waited for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    char c;
    // The probe writes nothing to the pipe, so read blocks until the program has ended and then
    // returns 0. Reading the report sooner could find it missing or half written.
    while (read(fds[0], &c, 1) > 0) {
    }
    close(fds[0]);
    probe::Report r = probe::Read(report);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.session, "leader");
    EXPECT_EQ(r.cwd, "/");
    EXPECT_EQ(r.fds[1], "/dev/null");
}

TEST(ExeclTest, ExitCodesAndFailures) {
    ScratchDir dir;
    proctest::MarkLastError();
    // 255 is also a legal exit code, so a caller cannot tell it from a program that failed to
    // start.
    for (const char *code : {"0", "3", "255"}) {
        std::string report = dir / "r";
        EXPECT_EQ(QLIBCProcExecl(probe::Path(), SPAWN_DEFAULT, "report", report.c_str(), code, nullptr), atoi(code));
    }
    // A program that cannot run shows as 255, and is no failure of the call.
    EXPECT_EQ(QLIBCProcExecl("/nonexistent/program", SPAWN_DEFAULT, nullptr), 255);
    std::string plain = dir / "not-executable";
    // A file made by fopen has no execute bit, and without one exec fails even for root.
    fclose(fopen(plain.c_str(), "w"));
    EXPECT_EQ(QLIBCProcExecl(plain.c_str(), SPAWN_DEFAULT, nullptr), 255);
    EXPECT_TRUE(proctest::LastErrorUntouched());

    for (int sig : {SIGTERM, SIGKILL}) {
        // Marked again for each signal, so the error recorded for SIGTERM cannot satisfy the check
        // for SIGKILL.
        proctest::MarkLastError();
        std::string s = std::to_string(sig);
        EXPECT_EQ(QLIBCProcExecl(probe::Path(), SPAWN_DEFAULT, "signal", s.c_str(), nullptr), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_OP_FAILURE);
    }
}

TEST(ExeclTest, ShortFormEndsAtFirstNullSlot) {
    ScratchDir dir;
    std::string report = dir / "r";
    struct {
        int rc;
        std::vector<std::string> argv;
    } got[3];
    // The short form is called without a closing null here. Each run overwrites the same report,
    // so its argv is read before the next call.
    got[0].rc = QLIBCExecl(probe::Path(), "report", report.c_str());
    got[0].argv = probe::Read(report).argv;
    got[1].rc = QLIBCExecl(probe::Path(), "report", report.c_str(), "4", "extra");
    got[1].argv = probe::Read(report).argv;
    // The null after the report path ends the list, so "ignored" must not reach the program.
    got[2].rc = QLIBCExecl(probe::Path(), "report", report.c_str(), nullptr, "ignored");
    got[2].argv = probe::Read(report).argv;
    EXPECT_EQ(got[0].rc, 0);
    EXPECT_EQ(got[0].argv, (std::vector<std::string>{probe::Path(), "report", report}));
    EXPECT_EQ(got[1].rc, 4);
    EXPECT_EQ(got[1].argv, (std::vector<std::string>{probe::Path(), "report", report, "4", "extra"}));
    EXPECT_EQ(got[2].argv, (std::vector<std::string>{probe::Path(), "report", report}));
}

TEST(ExeclTest, MkdirThroughShortForm) {
    ScratchDir dir;
    std::string target = dir / "a/b/c";
    EXPECT_EQ(QLIBCExecl("/bin/mkdir", "-p", target.c_str(), nullptr), 0);
    struct stat st;
    EXPECT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // mkdir's own failure is its exit code, not a failure of the call.
    std::string blocked = dir / "file/sub";
    // "file" is a regular file, so mkdir cannot create "sub" below it and exits with 1.
    fclose(fopen((dir / "file").c_str(), "w"));
    EXPECT_EQ(QLIBCExecl("/bin/mkdir", blocked.c_str()), 1);
}

// Children that the kernel would reap unasked are waited for all the same,
// and the caller's SIGCHLD action is as it was afterwards.
TEST(ExeclTest, ExitCodeDespiteAutoReapingSigchld) {
    ScratchDir dir;
    std::string report = dir / "r";
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &old), 0);

    struct sigaction nowait {};
    nowait.sa_handler = SIG_DFL;
    // With this flag the kernel keeps no exit status for ended children, so a plain waitpid would
    // fail with ECHILD and the code 3 would be lost.
    nowait.sa_flags = SA_NOCLDWAIT;
    ASSERT_EQ(sigaction(SIGCHLD, &nowait, nullptr), 0);
    EXPECT_EQ(QLIBCProcExecl(probe::Path(), SPAWN_DEFAULT, "report", report.c_str(), "3", nullptr), 3);
    char *argv[] = {const_cast<char *>(probe::Path()), const_cast<char *>("report"), report.data(),
                    const_cast<char *>("4"), nullptr};
    EXPECT_EQ(QLIBCProcExecv(probe::Path(), argv, TRUE), 4);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
    // The call may change the SIGCHLD action while it waits, but it has to put the caller's flag
    // back.
    EXPECT_TRUE(now.sa_flags & SA_NOCLDWAIT);

    struct sigaction ignore {};
    // Ignoring SIGCHLD also makes the kernel discard exit statuses, and this action too must
    // survive the call.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, nullptr), 0);
    EXPECT_EQ(QLIBCProcExecl(probe::Path(), SPAWN_DEFAULT, "report", report.c_str(), "5", nullptr), 5);
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    // The action belongs to the whole process, and later tests call waitpid themselves.
    sigaction(SIGCHLD, &old, nullptr);
}

TEST(ExecvTest, WaitedRunsKeepEnvironmentAndDirectory) {
    ScratchDir dir;
    std::string report = dir / "r";
    setenv("QVEL_PROBE_MARK", "2", 1);
    // argv[0] differs from the path on purpose: the first parameter chooses the program, while
    // argv is passed on unchanged.
    char *argv[] = {const_cast<char *>("probe-as-argv0"), const_cast<char *>("report"), report.data(),
                    const_cast<char *>("6"), nullptr};
    EXPECT_EQ(QLIBCProcExecv(probe::Path(), argv, TRUE), 6);
    unsetenv("QVEL_PROBE_MARK");
    probe::Report r = probe::Read(report);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.argv.front(), "probe-as-argv0");
    EXPECT_NE(std::find(r.env.begin(), r.env.end(), "QVEL_PROBE_MARK=2"), r.env.end());
    char cwd[4096];
    EXPECT_EQ(r.cwd, getcwd(cwd, sizeof cwd));
    // The standard streams go to /dev/null even though the environment, directory and session are
    // kept.
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(r.fds[fd], "/dev/null");
    EXPECT_EQ(r.session, "inherited");
}

TEST(ExecvTest, FailuresAndSignals) {
    proctest::MarkLastError();
    char *missing[] = {const_cast<char *>("x"), nullptr};
    EXPECT_EQ(QLIBCProcExecv("/nonexistent/program", missing, TRUE), 255);
    char *sig[] = {const_cast<char *>(probe::Path()), const_cast<char *>("signal"), const_cast<char *>("15"), nullptr};
    // Death by a signal gives -1 as with Execl, but here the sentinel must survive it.
    EXPECT_EQ(QLIBCProcExecv(probe::Path(), sig, TRUE), -1);
    // Only a failed fork is recorded.
    EXPECT_TRUE(proctest::LastErrorUntouched());
}

TEST(ExecvTest, WithoutWaitingTheProgramRunsDetached) {
    ScratchDir dir;
    std::string report = dir / "r";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char *argv[] = {const_cast<char *>(probe::Path()), const_cast<char *>("report"), report.data(), nullptr};
    EXPECT_EQ(QLIBCProcExecv(probe::Path(), argv, FALSE), 0);
    // Same arrangement as in the detach test above: once the parent's write end is closed, the end
    // of the pipe means the program has finished and its report is complete.
    close(fds[1]);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    char c;
    while (read(fds[0], &c, 1) > 0) {
    }
    close(fds[0]);
    EXPECT_TRUE(probe::Read(report).valid);
}

TEST(ForkTest, ForkExResults) {
    pid_t pid = QLIBCProcForkEx(0);
    // _exit skips the exit handlers and stdio flushing that the child inherited from the test
    // process.
    if (pid == 0) _exit(5);
    // Without detaching the parent gets a real pid. The value 1 is kept for the detached case
    // below, where the pid of the program's process is not returned.
    ASSERT_GT(pid, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 5);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid = QLIBCProcForkEx(SPAWN_DETACH);
    if (pid == 0) {
        // The grandchild: not a child of the test process.
        char mark = getppid() == getpid() ? 'x' : 'g';
        if (write(fds[1], &mark, 1) != 1) _exit(1);
        _exit(0);
    }
    // Closed before the read, so a grandchild that dies without writing gives an end of file and
    // not a hang.
    close(fds[1]);
    EXPECT_EQ(pid, 1);
    char mark = 0;
    EXPECT_EQ(read(fds[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'g');
    close(fds[0]);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ForkTest, PlainForkQuietsStandardStreams) {
    pid_t pid = QLIBCProcFork();
    if (pid == 0) {
        char target[64] = {};
        for (int fd = 0; fd <= 2; ++fd) {
            std::string link = "/proc/self/fd/" + std::to_string(fd);
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            // readlink adds no terminator, so the string is built from the returned length. The
            // result travels as the exit code, because a gtest failure recorded in the child would
            // not reach the parent.
            if (n < 0 || std::string(target, n) != "/dev/null") _exit(1);
        }
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
}  // namespace

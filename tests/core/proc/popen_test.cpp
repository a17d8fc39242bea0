// Pipes to a program's output or input, and the list of open pipe streams.
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "probe_report.hpp"
#include "proc_internal.hpp"
#include "proc_test_util.hpp"
#include "qvel/proc.h"

namespace {
using proctest::ScratchDir;

// Starts the probe program through QLIBCProcPopen, talks to it over the returned stream and checks
// the raw wait status that QLIBCProcPclose gives back. Tests that read usually drain the stream to
// its end before closing; tests that write close it first and then look at the file the program
// left. Further cases cover refused arguments, which descriptors a later program inherits, and the
// lock of the stream list after a fork.
std::string ReadAll(FILE *fp) {
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    return out;
}

struct ReadCase {
    const char *mode;
    const char *expected;  // what the caller reads of "OUT" on stdout and "ERR" on stderr
};

// Of B and E the last one decides: "rBE" reads stderr alone and "rEB" reads both. The small e does
// not change the streams and may stand before the r.
TEST(PopenTest, ReadModesChooseTheStreams) {
    const ReadCase cases[] = {
        {"r", "OUT"}, {"re", "OUT"}, {"er", "OUT"},  {"rr", "OUT"},
        {"rB", "OUTERR"}, {"rE", "ERR"}, {"rBE", "ERR"}, {"rEB", "OUTERR"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.mode);
        FILE *fp = QLIBCProcPopen(probe::Path(), c.mode, "out", "OUT", "ERR", nullptr);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(ReadAll(fp), c.expected);
        int status = QLIBCProcPclose(fp);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(PopenTest, WriteModeFeedsStdinAndDiscardsOutput) {
    ScratchDir dir;
    std::string out = dir / "cat";
    FILE *fp = QLIBCProcPopen(probe::Path(), "w", "cat", out.c_str(), nullptr);
    ASSERT_NE(fp, nullptr);
    fputs("line one\nline two\n", fp);
    // The text can still sit in the stdio buffer. Closing has to flush it and end the pipe before
    // waiting, or the program would never see end of file.
    EXPECT_EQ(QLIBCProcPclose(fp), 0);
    EXPECT_EQ(probe::Slurp(out), "line one\nline two\n|stdout=/dev/null|stderr=/dev/null\n");
}

TEST(PopenTest, BadModesAndArguments) {
    // Refused are modes with neither or both of r and w, and modes with an unknown character, a
    // blank included.
    for (const char *mode : {"", "rw", "wr", "e", "B", "rx", "r ", "R", "wp+"}) {
        SCOPED_TRACE(mode);
        // Marked anew for each mode, so that the error of the previous refusal cannot pass for
        // this one.
        proctest::MarkLastError();
        EXPECT_EQ(QLIBCProcPopen(probe::Path(), mode, "out", "a", "b", nullptr), nullptr);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(QLIBCProcPopen(nullptr, "r", nullptr), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QLIBCProcPopen(probe::Path(), nullptr, nullptr), nullptr);
    // This is a valid array that holds only its terminator: the first call fails for the missing
    // program, the second for the missing array.
    char *argv[] = {nullptr};
    EXPECT_EQ(QLIBIProcPopenArgv(nullptr, "r", argv), nullptr);
    EXPECT_EQ(QLIBIProcPopenArgv(probe::Path(), "r", nullptr), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(PopenTest, CloseOnExecOfTheCallersEnd) {
    for (const char *mode : {"r", "re", "w", "we"}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        std::string out = dir / "cat";
        bool read = mode[0] == 'r';
        FILE *fp = read ? QLIBCProcPopen(probe::Path(), mode, "out", "", "", nullptr)
                        : QLIBCProcPopen(probe::Path(), mode, "cat", out.c_str(), nullptr);
        ASSERT_NE(fp, nullptr);
        int flags = fcntl(fileno(fp), F_GETFD);
        // For "r" and "w" mode[1] is the terminating NUL, so the flag is expected to be clear.
        EXPECT_EQ((flags & FD_CLOEXEC) != 0, mode[1] == 'e');
        if (read) ReadAll(fp);
        EXPECT_EQ(QLIBCProcPclose(fp), 0);
    }
}

TEST(PopenTest, ExitStatusIsRawAndMissingProgramIs127) {
    FILE *fp = QLIBCProcPopen(probe::Path(), "r", "out", "", "", "3", nullptr);
    ASSERT_NE(fp, nullptr);
    ReadAll(fp);
    // Exit code 3 sits in the second byte of a wait status: 3 * 256 = 768.
    EXPECT_EQ(QLIBCProcPclose(fp), 768);

    // A program that cannot be started still yields a stream. The failure shows only as an empty
    // read and exit code 127 at the close.
    fp = QLIBCProcPopen("/nonexistent/program", "r", nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAll(fp), "");
    int status = QLIBCProcPclose(fp);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

// A later program must not hold an earlier pipe open: the earlier program
// would wait for end of file for ever.
TEST(PopenTest, LaterProgramHoldsNoEarlierPipe) {
    ScratchDir dir;
    std::string catOut = dir / "cat";
    FILE *first = QLIBCProcPopen(probe::Path(), "w", "cat", catOut.c_str(), nullptr);  // inheritable end
    ASSERT_NE(first, nullptr);
    struct stat st;
    ASSERT_EQ(fstat(fileno(first), &st), 0);
    // This is how Linux names a pipe in its descriptor links. Both ends carry the same inode, so
    // finding no match rules out both.
    std::string firstPipe = "pipe:[" + std::to_string(st.st_ino) + "]";

    std::string report = dir / "report";
    FILE *second = QLIBCProcPopen(probe::Path(), "r", "report", report.c_str(), nullptr);
    ASSERT_NE(second, nullptr);
    ReadAll(second);
    EXPECT_EQ(QLIBCProcPclose(second), 0);
    probe::Report r = probe::Read(report);
    // Without this check a missing report would pass the next test too, as it lists no
    // descriptors.
    ASSERT_TRUE(r.valid);
    EXPECT_FALSE(r.HasFdTarget(firstPipe));

    fputs("done\n", first);
    EXPECT_EQ(QLIBCProcPclose(first), 0);
    EXPECT_EQ(probe::Slurp(catOut).substr(0, 5), "done\n");
}

TEST(PcloseTest, ForeignStreamIsLeftOpen) {
    ScratchDir dir;
    FILE *fp = fopen((dir / "f").c_str(), "w+");
    ASSERT_NE(fp, nullptr);
    // A stream that QLIBCProcPopen did not open is refused and stays with the caller, who must
    // still fclose it.
    EXPECT_EQ(QLIBCProcPclose(fp), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_CLOSE_FAILED);
    EXPECT_GE(fputs("still open", fp), 0);
    EXPECT_EQ(fclose(fp), 0);
    EXPECT_EQ(probe::Slurp(dir / "f"), "still open");
    EXPECT_EQ(QLIBCProcPclose(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(PcloseTest, ProgramReapedElsewhereGivesZero) {
    FILE *fp = QLIBCProcPopen(probe::Path(), "r", "out", "", "", "4", nullptr);
    ASSERT_NE(fp, nullptr);
    ReadAll(fp);
    int status;
    // Takes the exit status before the close can. QLIBCProcPclose then finds no child to wait for
    // and gives 0 instead of 4 * 256 = 1024.
    ASSERT_GT(wait(&status), 0);
    EXPECT_EQ(QLIBCProcPclose(fp), 0);
}

// A fork while another thread holds the stream list's lock gives a child
// whose list is free.
TEST(PopenTest, ForkChildStartsWithListUnlocked) {
    QLIBIPopenListLock();
    // The child has only the thread that called fork, so a lock word copied as taken could stay
    // taken there for good.
    int rc = proctest::InChild([] { return qvel::proc::PopenListLockWord().load() == 0 ? 0 : 1; });
    QLIBIPopenListUnlock();
    EXPECT_EQ(rc, 0);
}
}  // namespace

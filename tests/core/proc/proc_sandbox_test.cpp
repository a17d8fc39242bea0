// Spawning as the executable's owner and the OOM score: they need the
// sandbox's passwd file and a /proc of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "probe_report.hpp"
#include "qvel/error.h"
#include "qvel/proc.h"
#include "support/sandbox.hpp"

namespace {
// Checks that a spawned program can take on the ids of its executable's owner, and that an OOM
// score is range-checked and reaches the kernel. The spawn tests copy the probe under a chosen
// owner and group, run the copy, and read the ids back from the report it wrote in /tmp/out. The
// fixture has to write the passwd file before any spawn, since one test depends on an owner that
// is missing from it. The OOM test changes the test process itself and reads the result from
// /proc.
constexpr uid_t kAlice = 1001;

class OwnerSpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox::WriteFile("/etc/passwd",
                           "root:x:0:0:root:/root:/bin/sh\n"
                           "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n");
        sandbox::WriteFile("/etc/group", "root:x:0:\ndaemon:x:1:\nusers:x:100:\nalice:x:1001:\n");
        sandbox::MakeDirs("/tmp/out", 0777);
        // The probe runs as uid 1001 and must be able to create its report here. A mode given at
        // creation is cut by the umask, while chmod sets 0777 exactly.
        chmod("/tmp/out", 0777);
    }
    // A copy of the probe owned by uid with the given group.
    static std::string OwnedProbe(uid_t uid, gid_t gid) {
        // Both ids are in the name, as in /tmp/probe-1001-100, so cases with different owners or
        // groups do not overwrite each other's program.
        std::string path = "/tmp/probe-" + std::to_string(uid) + "-" + std::to_string(gid);
        sandbox::WriteFile(path, probe::Slurp(probe::Path()), 0755);
        if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chown");
        return path;
    }
};

TEST_F(OwnerSpawnTest, ExeclRunsAsTheOwner) {
    // File group 100 is expected to switch all four ids, and the gid becomes 1001 from alice's
    // passwd line, not the file's 100. File group 1 is expected to switch the effective pair
    // alone, so the real uid and gid stay 0.
    struct {
        gid_t fileGroup;
        std::vector<int> ids;  // uid euid gid egid of the program
    } cases[] = {{100, {1001, 1001, 1001, 1001}}, {1, {0, 1001, 0, 1001}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileGroup);
        std::string tool = OwnedProbe(kAlice, c.fileGroup);
        std::string report = "/tmp/out/report-" + std::to_string(c.fileGroup);
        EXPECT_EQ(QLIBCProcExecl(tool.c_str(), SPAWN_DEFAULT | SPAWN_AS_OWNER, "report", report.c_str(), nullptr), 0);
        probe::Report r = probe::Read(report);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.ids, c.ids);
    }
    // The caller keeps its own ids.
    EXPECT_EQ(geteuid(), 0u);
}

TEST_F(OwnerSpawnTest, FailedSwitchRunsNothing) {
    std::string tool = OwnedProbe(4242, 100);  // no passwd entry
    std::string report = "/tmp/out/report";
    // A failed switch gives the same 255 as a program that cannot run. The absent report shows
    // that the probe was not started with the caller's ids instead.
    EXPECT_EQ(QLIBCProcExecl(tool.c_str(), SPAWN_AS_OWNER, "report", report.c_str(), nullptr), 255);
    EXPECT_FALSE(sandbox::Exists(report));

    // The stream opens even so. The failed switch shows at the close, as 127 where Execl gives
    // 255.
    FILE *fp = QLIBCProcPopen(tool.c_str(), "rp", "report", report.c_str(), nullptr);
    ASSERT_NE(fp, nullptr);
    int status = QLIBCProcPclose(fp);
    EXPECT_EQ(WEXITSTATUS(status), 127);
    EXPECT_FALSE(sandbox::Exists(report));
}

TEST_F(OwnerSpawnTest, PopenAsOwner) {
    std::string tool = OwnedProbe(kAlice, 100);
    std::string report = "/tmp/out/report";
    FILE *fp = QLIBCProcPopen(tool.c_str(), "pr", "report", report.c_str(), nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(QLIBCProcPclose(fp), 0);
    EXPECT_EQ(probe::Read(report).ids, (std::vector<int>{1001, 1001, 1001, 1001}));
    // Without "p" the program runs as the caller.
    fp = QLIBCProcPopen(tool.c_str(), "r", "report", report.c_str(), nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(QLIBCProcPclose(fp), 0);
    // The probe truncates the report when it opens it, so these ids cannot be left over from the
    // owner's run.
    EXPECT_EQ(probe::Read(report).ids, (std::vector<int>{0, 0, 0, 0}));
}

// Takes the hexadecimal mask after "CapEff:" and shifts the wanted bit down to bit 0: with cap 24,
// a mask of 0x1000000 gives 1. If the line is absent the capability counts as not held.
bool HasCapability(int cap) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> cap) & 1;
    return false;
}

int OomScore() {
    std::ifstream in("/proc/self/oom_score_adj");
    // If the file cannot be opened, the extraction leaves this value alone. It lies outside -1000
    // to 1000, so it cannot match an expected score.
    int got = -5000;
    in >> got;
    return got;
}

TEST(OomScoreTest, RangeAndValue) {
    // Rising order, because raising the score needs no capability while lowering it may. The last
    // value, 1000, stays in force and is what the refused write at the end is compared with.
    for (int score : {0, 300, 1000}) {
        SCOPED_TRACE(score);
        EXPECT_EQ(QLIBCProcSetOomScore(score), 0);
        EXPECT_EQ(OomScore(), score);
    }
    // One step past each end of the range. The score must still be 1000 after these calls.
    for (int score : {1001, -1001}) {
        EXPECT_EQ(QLIBCProcSetOomScore(score), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    // Going below zero needs CAP_SYS_RESOURCE; without it the kernel refuses
    // the write, which is reported.
    if (HasCapability(24)) {
        EXPECT_EQ(QLIBCProcSetOomScore(-1000), 0);
        EXPECT_EQ(OomScore(), -1000);
    } else {
        EXPECT_EQ(QLIBCProcSetOomScore(-1000), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
        EXPECT_EQ(OomScore(), 1000);
    }
}
}  // namespace

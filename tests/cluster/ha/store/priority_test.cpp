// Priority raise of the storage web-API workers.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "cluster/ha/ha_priority_raise.hpp"
#include "store_fixture.hpp"

namespace {
using hastore::StoreTest;

int IoPrio() { return static_cast<int>(syscall(SYS_ioprio_get, 1, static_cast<int>(getpid()))); }
int OomScoreAdj() {
    std::ifstream in("/proc/self/oom_score_adj");
    int v = INT_MIN;
    in >> v;
    return v;
}

class Priority : public StoreTest {};

TEST_F(Priority, ReadAndSet) {
    int nice = 99, io = -1, score = INT_MIN, adj = INT_MIN;
    ASSERT_TRUE(HAGetPriority(&nice, &io, &score, &adj));
    EXPECT_EQ(nice, getpriority(PRIO_PROCESS, 0));
    EXPECT_NE(score, INT_MIN);
    EXPECT_EQ(adj, INT_MIN);  // only one OOM value is read

    // Class 0 comes back as best-effort with the same level.
    HASetPriority(5, 4, 100, INT_MIN);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 5);
    EXPECT_EQ(IoPrio(), 0x4004);
    EXPECT_EQ(OomScoreAdj(), 100);

    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    HASetPriority(5, 0x4004, INT_MIN, INT_MIN);
    EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
    EXPECT_EQ(OomScoreAdj(), 100);

    EXPECT_FALSE(HAGetPriority(nullptr, &io, &score, &adj));
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(Priority, OnlyWorkersWhileHaRunsQualify) {
    EXPECT_FALSE(HACheckIfChangePriority());
    HaRunning();
    EXPECT_FALSE(HACheckIfChangePriority());  // the test program is no worker
}

// Run by the test below as a worker process (its first argument carries the
// worker prefix); disabled in ordinary runs.
TEST_F(Priority, DISABLED_WorkerRaiseAndRestore) {
    if (std::getenv("HA_PRIORITY_WORKER") == nullptr) GTEST_SKIP();
    ASSERT_TRUE(HACheckIfChangePriority());
    // Lowering the OOM score needs CAP_SYS_RESOURCE, which some hosts drop.
    HASetPriority(3, (2 << 13) | 5, -900, INT_MIN);
    const bool canLowerOom = OomScoreAdj() == -900;
    HASetPriority(3, (2 << 13) | 5, 200, INT_MIN);
    {
        qvel_ha::PriorityRaise raise;
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), -15);
        EXPECT_EQ(IoPrio(), 0x2000);
        EXPECT_EQ(OomScoreAdj(), canLowerOom ? -900 : 200);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 3);
    EXPECT_EQ(IoPrio(), (2 << 13) | 5);
    EXPECT_EQ(OomScoreAdj(), 200);
    // A wrapped call leaves the priorities as it found them.
    char sn[16];
    sandbox::SetKernelEntry("qvel_serial", "SN1\n");
    EXPECT_EQ(HAGetSN(0, sn, sizeof(sn)), 0);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 3);
    EXPECT_EQ(OomScoreAdj(), 200);
}

TEST_F(Priority, WorkerProcessIsRaisedAndRestored) {
    HaRunning();
    for (const char *prefix : {"qvelscgi_QVEL.Core.Storage.test", "qvelscgi_QVEL.Storage.CGI.test"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("HA_PRIORITY_WORKER", "1", 1);
            const char *argv[] = {prefix, "--gtest_filter=Priority.DISABLED_WorkerRaiseAndRestore",
                                  "--gtest_also_run_disabled_tests", nullptr};
            execv("/proc/self/exe", const_cast<char *const *>(argv));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << prefix << " status " << status;
    }
}

}  // namespace

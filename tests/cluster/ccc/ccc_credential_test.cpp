// The effective-id raise around the gate's two file tests, in forked children
// that run with other effective ids.
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ccc_fixture.hpp"
#include "qvel/ccc.h"

namespace ccc_test {
namespace {

constexpr uid_t kNobody = 65534;

// Runs body in a child; its exit code is the result.
int InChild(const std::function<int()> &body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int CountLines(const std::string &text, int priority) {
    int n = 0;
    for (const auto &r : sandbox::SyslogRecords())
        if (r.message.find(text) != std::string::npos && (priority < 0 || r.priority == priority)) ++n;
    return n;
}

constexpr int kAuthInfo = LOG_AUTH | LOG_INFO;
constexpr int kAuthErr = LOG_AUTH | LOG_ERR;

TEST_F(CccTest, RaiseReadsRootOnlyFilesAndRestoresIds) {
    sandbox::WriteFile(virt::kCccInfo, "runccc=yes\n", 0600);
    sandbox::WriteFile(virt::kIncompatibleUpgrading, "", 0600);
    ASSERT_EQ(chmod("/usr/qvel/etc/ccc", 0700), 0);
    int rc = InChild([] {
        // Saved ids stay root, as in a set-id program that dropped privileges.
        if (setresgid(-1, kNobody, -1) != 0 || setresuid(-1, kNobody, -1) != 0) return 10;
        if (CCCIsRunning() != TRUE) return 11;
        if (geteuid() != kNobody || getegid() != kNobody) return 12;
        if (CCCIsIncompatibleUpgrading() != TRUE) return 13;
        if (geteuid() != kNobody || getegid() != kNobody) return 14;
        return errno == 0 ? 0 : 15;
    });
    ASSERT_EQ(rc, 0);
    // Per call: group and user to 0 on entry, user to 0 before the group is put back.
    EXPECT_EQ(CountLines("WARNING: setresgid(-1, 0, -1)", kAuthInfo), 2);
    EXPECT_EQ(CountLines("WARNING: setresuid(-1, 0, -1)", kAuthInfo), 4);
    EXPECT_EQ(CountLines("ERROR:", -1), 0);
}

TEST_F(CccTest, RootNeedsNoRaise) {
    EXPECT_TRUE(CCCIsRunning());
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(CountLines("setres", -1), 0);
}

TEST_F(CccTest, FailedRaiseIsLoggedAndTheReadStillRuns) {
    sandbox::WriteFile(virt::kCccInfo, "runccc=yes\n", 0644);
    int rc = InChild([] {
        if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) return 10;
        if (CCCIsRunning() != TRUE) return 11;
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(CountLines("ERROR: setresgid(-1, 0, -1) [Operation not permitted]", kAuthErr), 1);
    EXPECT_EQ(CountLines("ERROR: ENTERCriticalSection", kAuthErr), 1);
    EXPECT_EQ(CountLines("WARNING:", -1), 0);
}

}  // namespace
}  // namespace ccc_test

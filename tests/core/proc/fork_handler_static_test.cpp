// The fork child handlers survive a fully static link.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef FORK_HANDLER_PROBE
#error "FORK_HANDLER_PROBE must name the probe"
#endif

TEST(ForkHandlerStaticLink, BothHandlersRegisteredBeforeMain) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(FORK_HANDLER_PROBE, FORK_HANDLER_PROBE, static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: lock rows kept in the child, 2: stream list still locked.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

/*
 * Runs a program with its standard streams on /dev/null, and either waits for its exit code or
 * leaves it detached.
 */
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_internal.hpp"

extern "C" int QLIBCProcExecv(const char *szPath, char *const argv[], BOOL bWait) {
    qvel::proc::ChildWaitGuard guard;
    pid_t pid = QLIBCProcForkEx(bWait ? 0 : SPAWN_DETACH);
    if (pid == 0) {
        qvel::proc::StdioToNull();
        ::execv(szPath, argv);
        ::_exit(255);
    }
    if (pid < 0) return -1;
    // The fork step has already reaped the middle process.
    if (!bWait) return 0;
    int status = 0;
    if (qvel::proc::WaitRetry(pid, &status) < 0) return -1;
    if (!WIFEXITED(status)) return -1;
    // A result of 255 may also mean that the program could not be executed.
    return WEXITSTATUS(status);
}

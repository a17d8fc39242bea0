/*
 * Turns the wait status of system(3) into one number: exit 3 gives 3, SIGKILL gives 137.
 */
#include "shell_status.hpp"

#include <sys/wait.h>

#include <cstdlib>

namespace updt {
int RunShell(const char *cmd) {
    int status = std::system(cmd);
    if (status == -1) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
}  // namespace updt

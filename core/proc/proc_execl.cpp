#include <cerrno>
#include <cstdarg>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_internal.hpp"
#include "qvel/cred.h"
#include "qvel/error.h"

namespace {
// In the child: argument 0 is the path, then the caller's arguments.
[[noreturn]] void ExecChild(const char *path, SPAWN_FLAGS flags, va_list ap) {
    char **argv = qvel::proc::ArgvFromList(path, ap);
    if (argv == nullptr) ::_exit(255);
    if ((flags & SPAWN_AS_OWNER) && !ResetCredentialsByExecutable(path, true)) ::_exit(255);
    ::execv(path, argv);
    ::_exit(255);
}
}  // namespace

extern "C" int QLIBCProcExecl(const char *szPath, SPAWN_FLAGS flags, ...) {
    int rc;
    {
        qvel::proc::ChildWaitGuard guard;
        va_list ap;
        va_start(ap, flags);
        pid_t pid = QLIBCProcForkEx(flags);
        if (pid == 0) ExecChild(szPath, flags, ap);
        va_end(ap);
        if (pid < 0) {
            rc = -1;
        } else if (flags & SPAWN_DETACH) {
            // The fork step's 1 is no pid of ours: nothing to wait for.
            rc = 0;
        } else {
            int status = 0;
            if (qvel::proc::WaitRetry(pid, &status) < 0) rc = errno == ECHILD ? 0 : -1;
            else if (WIFEXITED(status)) rc = WEXITSTATUS(status);
            else rc = -1;
        }
    }
    if (rc == -1) QLIBC_ERR(ERR_OP_FAILURE);
    return rc;
}

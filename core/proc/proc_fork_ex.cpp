/*
 * Forks a child and prepares it as the flags ask, then lets the caller's code go on in it with 0
 * as the result. Without SPAWN_DETACH the parent gets the child's pid and has to wait for it. With
 * SPAWN_DETACH the child forks once more and exits, the parent reaps that middle process and gets
 * 1, and the grandchild carries on with the 0.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_internal.hpp"
#include "qvel/error.h"
#include "qvel/lock.h"
#include "qvel/support/log.hpp"

namespace {
void CloseDescriptorsFrom3() {
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit >= 0 && limit <= 3) return;
    unsigned int last = limit < 0 ? ~0u : static_cast<unsigned int>(limit - 1);
    // When close_range fails, as on a kernel without it, descriptors are closed one by one; with
    // no known limit that covers 3 to 1023.
    if (::close_range(3, last, 0) == 0) return;
    if (limit < 0) limit = 1024;
    for (long fd = 3; fd < limit; ++fd) ::close(static_cast<int>(fd));
}

// The child's preparations, always in this order.
void PrepareChild(SPAWN_FLAGS flags) {
    if (flags & SPAWN_PRIORITY_RESET) ::setpriority(PRIO_PROCESS, 0, 0);
    if (flags & SPAWN_ENV_PATH_ONLY) {
        const char *path = std::getenv("PATH");
        // Copied because clearenv may invalidate the string that getenv returned.
        char *saved = path != nullptr ? ::strdup(path) : nullptr;
        ::clearenv();
        if (saved != nullptr) ::setenv("PATH", saved, 1);
        std::free(saved);
    }
    // Comes before the descriptors are closed by number: the lock streams need their descriptors
    // still open, and the rows must not keep streams whose descriptors are gone.
    if (flags & (SPAWN_CLOSE_LOCKS | SPAWN_CLOSE_FDS)) QLIBIFileLockTableCloseAll();
    if (flags & SPAWN_STDIO_NULL) qvel::proc::StdioToNull();
    if (flags & SPAWN_CLOSE_FDS) CloseDescriptorsFrom3();
    if (flags & SPAWN_DETACH) {
        pid_t pid = ::fork();
        if (pid < 0) {
            int err = errno;
            QLOG_ERR("Failed to fork(). errno=[%d/%m]", err);
            ::_exit(255);
        }
        if (pid > 0) ::_exit(0);
        ::usleep(1);
    }
    // Follows the detaching fork, so the surviving grandchild leads the new session and not the
    // middle process that exits.
    if (flags & SPAWN_SETSID) ::setsid();
    if (flags & SPAWN_CHDIR_ROOT) {
        // Should "/" be refused, the program runs where it was started.
        [[maybe_unused]] int rc = ::chdir("/");
    }
}
}  // namespace

extern "C" pid_t QLIBCProcForkEx(SPAWN_FLAGS flags) {
    // Buffered output would otherwise be written by both processes.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        QLIBC_ERR(ERR_FORK_FAIL);
        return -1;
    }
    if (pid == 0) {
        PrepareChild(flags);
        return 0;
    }
    if (!(flags & SPAWN_DETACH)) return pid;
    int status = 0;
    if (qvel::proc::WaitRetry(pid, &status) < 0) {
        if (errno == ECHILD) return 1;  // reaped elsewhere
        QLIBC_ERR(ERR_FORK_FAIL);
        return -1;
    }
    // The middle process exits with 255 when the second fork failed, so only status 0 proves that
    // a grandchild exists.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
    QLIBC_ERR(ERR_FORK_FAIL);
    return -1;
}

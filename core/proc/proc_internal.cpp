/*
 * Holds the state and helpers that the process functions share: the list of pipe streams with its
 * lock word, argument arrays, waiting and the SIGCHLD adjustment. The list accessors return
 * references, so callers relink the head in place while they hold the lock. A ChildWaitGuard has
 * to exist before the fork and outlive the wait, or the kernel may discard the child's status and
 * waitpid fails with ECHILD.
 */
#include "proc_internal.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvel::proc {
namespace {
POPEN_ENTRY *gPopenList = nullptr;
std::atomic<int> gPopenListLock{0};

// Everything of this family comes through here, so referencing the fork
// handler's registration keeps it in a static link.
[[gnu::used]] void (*const volatile keepForkHandler)(void) = &QLIBIPopenForkHandlerInit;
}  // namespace

POPEN_ENTRY *&PopenListHead() { return gPopenList; }
std::atomic<int> &PopenListLockWord() { return gPopenListLock; }

void StdioToNull() {
    int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0) return;
    ::dup2(fd, STDIN_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    // If one of 0, 1 or 2 was closed, open may have returned that number, and it must then stay
    // open.
    if (fd > STDERR_FILENO) ::close(fd);
}

char **ArgvFromList(const char *path, va_list ap) {
    va_list count;
    // Counting uses up a copy, so that `ap` still stands at the first string for the second pass.
    va_copy(count, ap);
    size_t n = 0;
    while (va_arg(count, const char *) != nullptr) ++n;
    va_end(count);
    // Two strings give n = 2 and four slots: the path, both strings and the null left by calloc.
    auto **argv = static_cast<char **>(std::calloc(n + 2, sizeof(char *)));
    if (argv == nullptr) return nullptr;
    argv[0] = const_cast<char *>(path);
    for (size_t i = 1; i <= n; ++i) argv[i] = const_cast<char *>(va_arg(ap, const char *));
    return argv;
}

pid_t WaitRetry(pid_t pid, int *status) {
    pid_t r;
    do {
        r = ::waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

ChildWaitGuard::ChildWaitGuard() {
    struct sigaction act;
    if (::sigaction(SIGCHLD, nullptr, &act) != 0) return;
    bool change = false;
    if (act.sa_flags & SA_NOCLDWAIT) {
        act.sa_flags &= ~SA_NOCLDWAIT;
        clearedNoWait_ = change = true;
    }
    // sa_handler is meaningful only without SA_SIGINFO, as it may share storage with sa_sigaction.
    if (!(act.sa_flags & SA_SIGINFO) && act.sa_handler == SIG_IGN) {
        act.sa_handler = SIG_DFL;
        clearedIgnore_ = change = true;
    }
    // If the change was refused, the destructor has nothing to undo.
    if (change && ::sigaction(SIGCHLD, &act, nullptr) != 0) clearedNoWait_ = clearedIgnore_ = false;
}

ChildWaitGuard::~ChildWaitGuard() {
    if (!clearedNoWait_ && !clearedIgnore_) return;
    // Restoring the action must not disturb the errno left by the guarded code.
    int saved = errno;
    struct sigaction act;
    if (::sigaction(SIGCHLD, nullptr, &act) == 0) {
        if (clearedNoWait_) act.sa_flags |= SA_NOCLDWAIT;
        // A handler installed in the meantime is kept; only a default action goes back to
        // ignoring.
        if (clearedIgnore_ && !(act.sa_flags & SA_SIGINFO) && act.sa_handler == SIG_DFL) act.sa_handler = SIG_IGN;
        ::sigaction(SIGCHLD, &act, nullptr);
    }
    errno = saved;
}
}  // namespace qvel::proc

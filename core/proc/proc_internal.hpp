// Shared by the process family: the list of open pipe streams, the quiet
// standard streams of a child, waiting, and the SIGCHLD adjustment.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <sys/types.h>

#include "qvel/proc.h"

// One open pipe stream of QLIBCProcPopen and the program at its other end.
struct POPEN_ENTRY {
    FILE *fp;
    pid_t pid;
    POPEN_ENTRY *next;
};

namespace qvel::proc {
// Head of the process-wide list; read or changed only under QLIBIPopenListLock
// (a forked child reads its copy without the lock).
POPEN_ENTRY *&PopenListHead();
// 0 free, 1 held.
std::atomic<int> &PopenListLockWord();

// "/dev/null" on descriptors 0, 1 and 2; left as they are when it cannot be opened.
void StdioToNull();

// The argv of a variadic call: the path, then the strings of `ap` up to its
// null, then a null. One calloc'd array (std::free it; the strings are not
// copied), or null when out of memory. Consumes `ap`.
char **ArgvFromList(const char *path, va_list ap);

// waitpid retried while interrupted.
pid_t WaitRetry(pid_t pid, int *status);

// While alive, children of this process can be waited for: a SIGCHLD action
// that lets the kernel reap them (SA_NOCLDWAIT, or SIGCHLD ignored) is
// suspended and put back afterwards.
class ChildWaitGuard {
public:
    ChildWaitGuard();
    ~ChildWaitGuard();
    ChildWaitGuard(const ChildWaitGuard &) = delete;
    ChildWaitGuard &operator=(const ChildWaitGuard &) = delete;

private:
    bool clearedNoWait_ = false;
    bool clearedIgnore_ = false;
};
}  // namespace qvel::proc

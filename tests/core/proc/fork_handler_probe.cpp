// Linked statically from static libraries: shows that both fork child
// handlers were registered before main although nothing calls their
// registration. Exit code 0 when both did their work in a forked child.
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_internal.hpp"
#include "qvel/lock.h"

int main() {
    FILE_LOCK_ENTRY &row = QLIBIFileLockTableGet()->rows[0];
    row.pFile = std::fopen("/dev/null", "r");
    row.refCount = 2;
    row.lockOp = 6;
    QLIBIPopenListLock();

    pid_t pid = fork();
    if (pid == 0) {
        int bad = 0;
        if (row.pFile != nullptr || row.refCount != 0 || row.lockOp != 0) bad |= 1;
        if (qvel::proc::PopenListLockWord().load() != 0) bad |= 2;
        _exit(bad);
    }
    QLIBIPopenListUnlock();
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 10;
    // The parent keeps its row.
    if (row.pFile == nullptr || row.refCount != 2) return 11;
    std::printf("child %d\n", WEXITSTATUS(status));
    return WEXITSTATUS(status);
}

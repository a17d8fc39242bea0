#include <cerrno>
#include <csignal>

#include "qvel/proc.h"

extern "C" BOOL QLIBCProcAlive(pid_t pid) {
    // kill() reads 0 and negative pids as process groups: they name no process.
    if (pid <= 0) return FALSE;
    if (::kill(pid, 0) == 0) return TRUE;
    return errno == EPERM ? TRUE : FALSE;
}

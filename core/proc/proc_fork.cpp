/*
 * Forks and puts the child's standard streams on /dev/null; the parent's streams stay as they are.
 */
#include <unistd.h>

#include "proc_internal.hpp"
#include "qvel/support/log.hpp"

extern "C" pid_t QLIBCProcFork(void) {
    pid_t pid = ::fork();
    if (pid < 0) {
        QLOG_ERR("fork error, errno=%m");
        return -1;
    }
    if (pid == 0) qvel::proc::StdioToNull();
    return pid;
}

/*
 * Sends a signal to the process named in a pid file; signal 0 only tests whether it could be
 * signalled.
 */
#include <csignal>

#include "qvel/error.h"
#include "qvel/proc.h"

extern "C" int QLIBCProcSignalByPidFile(const char *szPath, int sig) {
    if (szPath == nullptr || sig < 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int pid = QLIBCProcPidFileRead(szPath);
    // Stops the reader's 0 and -1 here, as kill would take them for groups of processes.
    if (pid < 1) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    if (::kill(pid, sig) != 0) {
        QLIBC_ERR(ERR_SYS_UNKNOWN);
        return -1;
    }
    return 0;
}

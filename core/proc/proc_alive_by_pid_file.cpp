#include "qvel/proc.h"

// Unlike QLIBCProcAlive, a process we may not signal counts as not alive.
extern "C" BOOL QLIBCProcAliveByPidFile(const char *szPath) {
    return QLIBCProcSignalByPidFile(szPath, 0) == 0 ? TRUE : FALSE;
}

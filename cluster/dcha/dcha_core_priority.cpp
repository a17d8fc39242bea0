// The calling process's CPU priority, I/O priority and out-of-memory score
// in one call; each is tried whatever the others gave.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "qvel/proc.h"
#include "qvel/support/log.hpp"

#include "qvel/dcha.h"

namespace {
constexpr int kIoprioWhoProcess = 1;  // IOPRIO_WHO_PROCESS
}  // namespace

extern "C" int DCHASetOwnPriority(int nice, int ioprio, int oomScore) {
    int result = 0;
    if (::setpriority(PRIO_PROCESS, 0, nice) != 0) {
        QLOG_ERR("Failed to set cpu priority");
        result = -1;
    }
    if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(::getpid()), ioprio) != 0) {
        QLOG_ERR("Failed to set io priority");
        result = -1;
    }
    if (QLIBCProcSetOomScore(oomScore) != 0) {
        QLOG_ERR("Failed to set oom priority");
        result = -1;
    }
    return result;
}

/*
 * Answers 1 when the process behind corosync's pid file is alive.
 */
#include "ha_internal.hpp"
#include "qvel/proc.h"

int HAIsCorosyncAlive(void) {
    return QLIBCProcAliveByPidFile(qvel_ha::kCorosyncPid) ? 1 : 0;
}

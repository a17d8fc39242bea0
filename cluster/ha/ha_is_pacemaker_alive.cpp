/*
 * Answers 1 when the process behind pacemaker's pid file is alive.
 */
#include "ha_internal.hpp"
#include "qvel/proc.h"

int HAIsPacemakerAlive(void) {
    return QLIBCProcAliveByPidFile("/var/run/pacemaker.pid") ? 1 : 0;
}

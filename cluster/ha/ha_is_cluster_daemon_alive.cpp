/*
 * Counts the cluster as alive only when corosync and pacemaker both are, and logs a mismatch.
 */
#include "ha_internal.hpp"

int HAIsClusterDaemonAlive(void) {
    int corosync = HAIsCorosyncAlive();
    int pcmk = HAIsPacemakerAlive();
    if (corosync != pcmk) HA_ERR("ERROR. corosync:%d. pcmk:%d.", corosync, pcmk);
    return corosync == 1 && pcmk == 1 ? 1 : 0;
}

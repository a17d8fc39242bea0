#include "ha_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/flag_file.hpp"

int HAIsRunning(void) {
    // The flags live in world-writable /tmp: only root's own files count.
    if (qvel::RootFlagPresent(qvel_ha::kHaRunningFlag)) return 1;
    if (qvel::RootFlagPresent(qvel_ha::kHaNotRunningFlag)) return 0;
    if (QLIBCFileCheckKeyValue(qvel_ha::kDefaultInfo, "support_ha", "yes", FALSE) &&
        QLIBCFileCheckKeyValue(qvel_ha::kInfo, "runha", "yes", FALSE)) {
        return 1;
    }
    // Remembered until someone removes it, so later calls skip the two reads.
    qvel::RootFlagCreate(qvel_ha::kHaNotRunningFlag);
    return 0;
}

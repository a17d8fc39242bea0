/*
 * Turns a status into its name by table index, with "unknown" for a value outside 1 to 7.
 */
#include "qvel/ha.h"

const char *HANodeStatusName(HA_NODE_STATUS status) {
    static const char *const kNames[] = {"unknown",         "standalone", "none",  "online",
                                         "warning_online", "warning_offline", "offline", "error"};
    if (status < 1 || status > 7) return kNames[0];
    return kNames[status];
}

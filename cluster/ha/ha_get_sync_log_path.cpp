/*
 * Builds the path of the sync log for one side of the pair, but only while HA and both cluster
 * daemons run. Kind 0 on side 0 gives /var/lib/ha/sync/qvelha_left.log.
 */
#include "ha_internal.hpp"
#include "ha_node_internal.hpp"

int HAGetSyncLogPath(HA_NODE_TYPE type, HA_SYNC_LOG_KIND kind, char *buf, size_t size) {
    if (type == 0) {
        HA_WARN("Unknown node type");
        return -1;
    }
    if (HAIsRunning() != 1 || HAIsClusterDaemonAlive() != 1) {
        HA_WARN("HA is not running");
        return -1;
    }
    const char *prefix = kind == 0 ? "qvelha_" : kind == 1 ? "qvellogset_" : nullptr;
    if (prefix == nullptr) {
        HA_ERR("Failed to get log prefix");
        return -1;
    }
    char host0[qvel_ha::kHostNameSize];
    char host1[qvel_ha::kHostNameSize];
    int side = qvel_ha::NodeSide(type, host0, host1);
    if (side < 0) {
        HA_ERR("Unknown node type: %d", side == -1 ? 0 : type);
        return -1;
    }
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    // Left and right follow host0 and host1, not local and remote.
    const char *fmt = side == 0 ? "/var/lib/ha/sync/%sleft.log" : "/var/lib/ha/sync/%sright.log";
    // A cut path is a failure, since HASnprintf returns -1 for it.
    return HASnprintf(buf, size, fmt, prefix) < 0 ? -1 : 0;
}

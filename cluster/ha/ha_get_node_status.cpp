/*
 * Reduces a node type to one status: first by whether the HA stack is up, then by the name
 * configured for its side of the pair, and last by the CRM bits of that host.
 */
#include "ha_internal.hpp"
#include "ha_node_internal.hpp"

HA_NODE_STATUS HAGetNodeStatus(HA_NODE_TYPE type) {
    if (type == 0) return HA_NODE_STATUS_UNKNOWN;
    if (HAIsRunning() != 1 || HAIsClusterDaemonAlive() != 1) {
        return (type == HA_NODE_LOCAL || type == HA_NODE_HOST0) ? HA_NODE_STATUS_STANDALONE
                                                                : HA_NODE_STATUS_NONE;
    }
    char host0[qvel_ha::kHostNameSize];
    char host1[qvel_ha::kHostNameSize];
    int side = qvel_ha::NodeSide(type, host0, host1);
    if (side == -1) {
        HA_INFO("Failed to check node %d", type);
        return HA_NODE_STATUS_UNKNOWN;
    }
    if (side < 0) return HA_NODE_STATUS_UNKNOWN;
    const char *host = side == 0 ? host0 : host1;
    if (host[0] == '\0') return HA_NODE_STATUS_NONE;

    int bits = HAGetNodeCrmStatus(host);
    HA_INFO("node:%d. crmst:0x%x", type, bits);
    // The order of these tests decides: ONFAIL outranks the other bits, and OFFLINE outranks
    // ONLINE.
    if (bits & HA_CRM_ONFAIL) return HA_NODE_STATUS_ERROR;
    // UNCLEAN is masked out, so OFFLINE with or without it is plain offline, while another bit
    // beside OFFLINE falls through to WARNING_OFFLINE.
    if ((bits & ~HA_CRM_UNCLEAN) == HA_CRM_OFFLINE) return HA_NODE_STATUS_OFFLINE;
    if (bits & HA_CRM_OFFLINE) return HA_NODE_STATUS_WARNING_OFFLINE;
    if (bits & HA_CRM_ONLINE)
        return bits == HA_CRM_ONLINE ? HA_NODE_STATUS_ONLINE : HA_NODE_STATUS_WARNING_ONLINE;
    return HA_NODE_STATUS_UNKNOWN;
}

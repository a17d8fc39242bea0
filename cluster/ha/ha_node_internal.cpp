/*
 * Resolves a node type to a side of the pair by comparing this machine's original name with both
 * configured names, which the caller receives too. The host0 and host1 types need no comparison,
 * so they resolve even when the own name is unknown.
 */
#include "ha_node_internal.hpp"


#include "ha_hostname_internal.hpp"
#include "ha_internal.hpp"

namespace qvel_ha {

int NodeSide(HA_NODE_TYPE type, char (&host0)[kHostNameSize], char (&host1)[kHostNameSize]) {
    host0[0] = host1[0] = '\0';
    if (type < HA_NODE_LOCAL || type > HA_NODE_HOST1) return -2;
    char own[kHostNameSize] = {0};
    if (HAGetOriginalHostname(own) != 1) {
        HA_ERR("Failed to get host name");
        own[0] = '\0';
    }
    own[kHostNameSize - 1] = '\0';
    if (HAConfGet(7, 0, host0, kHostNameSize) != 0) host0[0] = '\0';
    if (HAConfGet(8, 0, host1, kHostNameSize) != 0) host1[0] = '\0';
    if (type == HA_NODE_HOST0) return 0;
    if (type == HA_NODE_HOST1) return 1;
    int localSide = -1;
    if (IsOriginalHostname(host0, own)) localSide = 0;
    else if (IsOriginalHostname(host1, own)) localSide = 1;
    if (localSide < 0) return -1;
    // The remote node is the opposite side: with the local one at 1, it is 1 - 1 = 0.
    return type == HA_NODE_LOCAL ? localSide : 1 - localSide;
}

}  // namespace qvel_ha

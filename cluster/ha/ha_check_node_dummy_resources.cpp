#include "ha_internal.hpp"
#include "ha_node_internal.hpp"
#include "ha_priority_raise.hpp"

HA_RESOURCE_PROGRESS HACheckNodeDummyResources(HA_NODE_TYPE type) {
    if (type != HA_NODE_LOCAL && type != HA_NODE_REMOTE) return 0;
    if (HAIsRunning() != 1) return 0;
    if (HAIsSafeMode() == 1) return 5;
    if (HAGetNodeStatus(type) != HA_NODE_STATUS_ONLINE) return 0;
    char host[qvel_ha::kHostNameSize] = {0};
    if (HAGetNodeHostname(type, host, sizeof(host)) != 1) {
        HA_ERR("Failed to get node's hostname");
        return 0;
    }
    if (HACrmGetResourceLocations(host, "DUMMY_END") == 1) return 1;
    if (HACrmGetResourceLocations(host, "DUMMY_START") == 1) return 4;
    for (const char *res : {"CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST", "DRBD"})
        if (HACrmGetResourceLocations(host, res) != 1) return 3;
    return 2;
}

HA_RESOURCE_PROGRESS HACheckLocalDummyResources(void) {
    qvel_ha::PriorityRaise raise;
    return HACheckNodeDummyResources(HA_NODE_LOCAL);
}

/*
 * Folds both nodes' statuses into one cluster state, where the order of the tests decides: a
 * standalone node outranks everything, and an error outranks single. Online with none is single,
 * while online with error is a node error.
 */
#include "ha_internal.hpp"

HA_CLUSTER_STATE HAGetClusterState(void) {
    if (HAIsRunning() != 1 || HAIsClusterDaemonAlive() != 1) return HA_CLUSTER_NONE;
    int s0 = HAGetNodeStatus(HA_NODE_HOST0);
    int s1 = HAGetNodeStatus(HA_NODE_HOST1);
    if (s0 == HA_NODE_STATUS_STANDALONE || s1 == HA_NODE_STATUS_STANDALONE) return HA_CLUSTER_NONE;
    if (s0 == HA_NODE_STATUS_ONLINE && s1 == HA_NODE_STATUS_ONLINE) return HA_CLUSTER_BOTH_ONLINE;
    if (s0 == HA_NODE_STATUS_ERROR || s1 == HA_NODE_STATUS_ERROR) return HA_CLUSTER_NODE_ERROR;
    if ((s0 == HA_NODE_STATUS_ONLINE && s1 == HA_NODE_STATUS_NONE) ||
        (s0 == HA_NODE_STATUS_NONE && s1 == HA_NODE_STATUS_ONLINE))
        return HA_CLUSTER_SINGLE;
    return HA_CLUSTER_OTHER;
}

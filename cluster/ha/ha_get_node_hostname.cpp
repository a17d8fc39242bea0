/*
 * Looks up the host name configured for a node type and returns 1 only when a non-empty name was
 * read.
 */
#include "ha_internal.hpp"

int HAGetNodeHostname(HA_NODE_TYPE type, char *buf, int size) {
    int confType = HAConfTypeOfNode(type);
    if (confType == HA_CONF_TYPE_INVALID || buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return 0;
    }
    if (HAConfGet(confType, 0, buf, size) != 0 || buf[0] == '\0') {
        HA_DEBUG("Failed to get host");
        return 0;
    }
    return 1;
}

// Key names and the mapping of local/remote views onto real types.
#include <cstdio>

#include "ha_conf_internal.hpp"
#include "ha_hostname_internal.hpp"
#include "ha_priority_raise.hpp"

BOOL HAConfGetKeyName(int type, int idx, char *key) {
    if (key == nullptr || type < 0 || type > HA_CONF_TYPE_LAST_REAL ||
        (qvel_ha::IsLanType(type) && (idx < 0 || idx >= qvel_ha::kLanNum))) {
        HA_BAD_ARG();
        return FALSE;
    }
    const char *name = qvel_ha::kConfKeys[type].name;
    if (qvel_ha::IsLanType(type))
        std::snprintf(key, qvel_ha::kKeySize, "%s%d", name, idx);
    else
        std::snprintf(key, qvel_ha::kKeySize, "%s", name);
    return TRUE;
}

int HAConfTypeOfNode(int nodeType) {
    switch (nodeType) {
    case 1: return 43;
    case 2: return 44;
    case 3: return 7;
    case 4: return 8;
    default: return HA_CONF_TYPE_INVALID;
    }
}

BOOL HAConfMapType(int type, int *realType) {
    if (realType == nullptr || type < 0 || type > HA_CONF_TYPE_LAST_VIRTUAL) {
        HA_BAD_ARG();
        return FALSE;
    }
    if (type <= HA_CONF_TYPE_LAST_REAL) {
        *realType = type;
        return TRUE;
    }
    int direction = HAGetHostDirection();
    if (direction == -1) {
        HA_ERR("Failed to get host direction");
        HA_ERR("Failed to map virtual conf type %d to real conf type", type);
        return FALSE;
    }
    // {host0 side, host1 side} for 41..48.
    static constexpr int kMap[8][2] = {{2, 3}, {3, 2}, {7, 8}, {8, 7}, {9, 10}, {10, 9}, {39, 40}, {40, 39}};
    *realType = kMap[type - 41][direction];
    return TRUE;
}

int HAGetHostDirection(void) {
    qvel_ha::PriorityRaise raise;
    char host0[64] = {0};
    if (HAConfGet(7, 0, host0, sizeof(host0)) != 0) {
        HA_ERR("Failed to get conf %s", "host0");
        return -1;
    }
    char own[64] = {0};
    if (HAGetOriginalHostname(own) == -1) {
        HA_ERR("Failed to get host name");
        return -1;
    }
    return qvel_ha::IsOriginalHostname(host0, own) ? 0 : 1;
}

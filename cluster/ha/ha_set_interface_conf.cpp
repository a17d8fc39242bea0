/*
 * Stores the settings of one interface in the HA configuration and then restarts the cluster IP so
 * that they take effect.
 */
#include "ha_conf_internal.hpp"
#include "ha_priority_raise.hpp"

int HASetInterfaceConf(const char *ifname, const char *addr, const char *mask, int enable) {
    qvel_ha::PriorityRaise raise;
    if (ifname == nullptr || addr == nullptr || mask == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAIsRunning() != 1) {
        HA_ERR("ha not runnign");
        return -1;
    }
    HA_NET_IF n{};
    if (HAGetNetIfIndex(ifname, &n) != 0) {
        HA_ERR("Failed to parse interface %s", ifname);
        return -1;
    }
    // Four consecutive keys hold name, address, mask and enabled state: 34 to 37 for both bond
    // types, 30 to 33 otherwise, with n.index picking the entry.
    const int base = (n.type == HA_NET_IF_BOND || n.type == HA_NET_IF_OVS_BOND) ? 34 : 30;
    auto set = [&](int type, const char *value) {
        if (HAConfSet(type, n.index, value) != 0) HA_ERR("Failed to set config:%d. idx:%d.", type, n.index);
    };
    // Disabling changes only the last key, 33 or 37, and leaves the stored name, address and mask
    // alone.
    if (enable == 1) {
        set(base, ifname);
        set(base + 1, addr);
        set(base + 2, mask);
    }
    set(base + 3, enable == 1 ? "true" : "false");
    if (HACrmRestartIP() != 0) {
        HA_ERR("Failed to restart ip.");
        return -1;
    }
    return 0;
}

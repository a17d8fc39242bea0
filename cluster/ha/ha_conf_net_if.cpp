// Interface names and per-interface settings.
#include <cstdio>
#include <cstring>

#include "ha_conf_internal.hpp"
#include "ha_priority_raise.hpp"
#include "qvel/error.h"

HA_NET_IF_TYPE HAGetNetIfType(const char *ifname) {
    if (ifname == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return HA_NET_IF_UNKNOWN;
    }
    static constexpr struct {
        const char *prefix;
        HA_NET_IF_TYPE type;
    } kPrefixes[] = {{"eth", HA_NET_IF_ETH},         {"ntb_eth", HA_NET_IF_ETH},
                     {"bond", HA_NET_IF_BOND},       {"ovs_eth", HA_NET_IF_OVS_ETH},
                     {"ovs_bond", HA_NET_IF_OVS_BOND}};
    for (const auto &p : kPrefixes)
        if (std::strncmp(ifname, p.prefix, std::strlen(p.prefix)) == 0) return p.type;
    return HA_NET_IF_UNKNOWN;
}

int HAGetNetIfIndex(const char *ifname, HA_NET_IF *netIf) {
    if (ifname == nullptr || netIf == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    HA_NET_IF_TYPE type = HAGetNetIfType(ifname);
    if (type == HA_NET_IF_UNKNOWN) {
        QLIBC_ERR(ERR_NOT_SUPPORT);
        return -1;
    }
    netIf->type = type;
    if (std::sscanf(ifname, "%*8[a-z_]%2d", &netIf->index) != 1) {
        HA_ERR("Failed to get index from %s", ifname);
        return -1;
    }
    return 0;
}

namespace {
bool IsBond(int type) { return type == HA_NET_IF_BOND || type == HA_NET_IF_OVS_BOND; }
// Conf type of a field (0 interface, 1 address, 2 netmask, 3 enabled).
int FieldType(const HA_NET_IF &n, int field) { return (IsBond(n.type) ? 34 : 30) + field; }
}  // namespace

int HAGetInterfaceConf(int field, const char *ifname, char *buf, int size) {
    if (buf == nullptr || ifname == nullptr || size < 1 || field < 0 || field > 3) {
        HA_BAD_ARG();
        return -1;
    }
    HA_NET_IF n{};
    if (HAGetNetIfIndex(ifname, &n) != 0) return -1;
    return HAConfGet(FieldType(n, field), n.index, buf, size);
}

int HAGetInterfaceAddress(const char *ifname, char *addr, int addrSize, char *mask, int maskSize, int *enabled) {
    qvel_ha::PriorityRaise raise;
    if (ifname == nullptr || addr == nullptr || mask == nullptr || enabled == nullptr || addrSize < 1 ||
        maskSize < 1) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAIsRunning() != 1) return -1;
    HA_NET_IF n{};
    if (HAGetNetIfIndex(ifname, &n) != 0) {
        HA_ERR("Failed to parse interface %s", ifname);
        return -1;
    }
    std::memset(addr, 0, static_cast<size_t>(addrSize));
    std::memset(mask, 0, static_cast<size_t>(maskSize));
    if (HAConfGet(FieldType(n, 1), n.index, addr, addrSize) != 0) {
        HA_ERR("Failed to get ip from conf. [%s] %d.", ifname, n.index);
        return -1;
    }
    if (HAConfGet(FieldType(n, 2), n.index, mask, maskSize) != 0) {
        HA_ERR("Failed to get netmask from conf. [%s] %d.", ifname, n.index);
        return -1;
    }
    char value[qvel_ha::kValueSize] = {0};
    if (HAConfGet(FieldType(n, 3), n.index, value, sizeof(value)) != 0) {
        HA_ERR("Failed to get if enabled from conf. [%s] %d.", ifname, n.index);
        return -1;
    }
    *enabled = std::strcmp(value, "true") == 0 ? 1 : 0;
    return 0;
}

#include "ha_conf_internal.hpp"

#include <cstring>

namespace qvel_ha {

#define HA_FIELD(name, member) {name, static_cast<int>(sizeof(HA_CONF_RECORD::member)), offsetof(HA_CONF_RECORD, member)}
#define HA_LAN_FIELD(name, member) \
    {name, static_cast<int>(sizeof(HA_CONF_RECORD::member[0])), offsetof(HA_CONF_RECORD, member)}

const ConfKey kConfKeys[HA_CONF_TYPE_LAST_REAL + 1] = {
    HA_FIELD("drbd_if", drbd_if),
    HA_FIELD("drbd_if_origin", drbd_if_origin),
    HA_FIELD("drbd_ip0", drbd_ip0),
    HA_FIELD("drbd_ip1", drbd_ip1),
    HA_FIELD("drbd_netmask", drbd_netmask),
    HA_FIELD("drbd_bond_mode_origin", drbd_bond_mode_origin),
    HA_FIELD("drbd_mtu_origin", drbd_mtu_origin),
    HA_FIELD("host0", host0),
    HA_FIELD("host1", host1),
    HA_FIELD("ip0", ip0),
    HA_FIELD("ip1", ip1),
    HA_FIELD("ping_serv_ip", ping_serv_ip),
    HA_FIELD("corosync_key", corosync_key),
    HA_FIELD("ha_sn", ha_sn),
    HA_FIELD("ha_sn_custom", ha_sn_custom),
    HA_FIELD("ha_model", ha_model),
    HA_FIELD("ha_unique", ha_unique),
    HA_FIELD("ha_hostname", ha_hostname),
    HA_FIELD("ha_if_main", ha_if_main),
    HA_FIELD("ha_gateway", ha_gateway),
    HA_FIELD("begin_time", begin_time),
    HA_FIELD("is_hybrid", is_hybrid),
    HA_FIELD("model_group", model_group),
    HA_FIELD("model0", model0),
    HA_FIELD("model1", model1),
    HA_FIELD("maxdisks0", maxdisks0),
    HA_FIELD("maxdisks1", maxdisks1),
    HA_FIELD("sn0", sn0),
    HA_FIELD("sn1", sn1),
    HA_FIELD("lan_num", lan_num),
    HA_LAN_FIELD("ha_if", ha_if),
    HA_LAN_FIELD("ha_ip", ha_ip),
    HA_LAN_FIELD("ha_netmask", ha_netmask),
    HA_LAN_FIELD("ha_if_enabled", ha_if_enabled),
    HA_LAN_FIELD("ha_bond_if", ha_bond_if),
    HA_LAN_FIELD("ha_bond_ip", ha_bond_ip),
    HA_LAN_FIELD("ha_bond_netmask", ha_bond_netmask),
    HA_LAN_FIELD("ha_bond_if_enabled", ha_bond_if_enabled),
    HA_LAN_FIELD("ha_mac_", ha_mac),
    HA_LAN_FIELD("mac0_", mac0),
    HA_LAN_FIELD("mac1_", mac1),
};

#undef HA_FIELD
#undef HA_LAN_FIELD

static_assert(sizeof(HA_CONF_RECORD) == 2962, "the record is a fixed layout");

char *RecordField(HA_CONF_RECORD *rec, int type, int idx) {
    const ConfKey &k = kConfKeys[type];
    return reinterpret_cast<char *>(rec) + k.offset + (IsLanType(type) ? static_cast<std::size_t>(idx) * k.width : 0);
}

const char *RecordField(const HA_CONF_RECORD *rec, int type, int idx) {
    return RecordField(const_cast<HA_CONF_RECORD *>(rec), type, idx);
}

void CopyCut(char *dst, int size, const char *src) {
    if (size < 1) return;
    std::size_t n = std::strlen(src);
    if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace qvel_ha

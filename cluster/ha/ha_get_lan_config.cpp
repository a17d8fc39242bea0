/*
 * Collects the enabled interfaces and bonds of all LANs into one packed list and returns how many
 * records were filled. For each LAN the plain interface comes before the bond, and each is taken
 * only when its switch reads "true". Values that cannot be read are logged and do not end the
 * call.
 */
#include <cstring>

#include "ha_internal.hpp"
#include "ha_priority_raise.hpp"

namespace {

constexpr int kValueSize = 1024;

void CopyCut(char *dst, size_t size, const char *src) {
    // strncpy leaves out the terminator when the source fills the space, so the last byte is set
    // by hand.
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

// Reads one conf value into the field; the field stays empty on failure.
bool ReadField(int type, int lan, char *field, size_t size) {
    char value[kValueSize] = {0};
    if (HAConfGet(type, lan, value, sizeof(value)) != 0) return false;
    CopyCut(field, size, value);
    return true;
}


// The record counts even if some of its fields stay empty, so callers must expect empty strings.
void Fill(HA_LAN_CONFIG &rec, int lan, int ifType, int ipType, int maskType, const char *ifMsg) {
    if (!ReadField(ifType, lan, rec.ifname, sizeof(rec.ifname))) HA_ERR("%s %d.", ifMsg, lan);
    if (!ReadField(ipType, lan, rec.addr, sizeof(rec.addr))) HA_ERR("Failed to get ip from conf. %d.", lan);
    if (!ReadField(maskType, lan, rec.netmask, sizeof(rec.netmask))) HA_ERR("%s %d.", ifMsg, lan);
}

}  // namespace

int HAGetLanConfig(HA_LAN_CONFIG *records, int count) {
    qvel_ha::PriorityRaise raise;
    if (records == nullptr || count != HA_LAN_CONFIG_NUM) {
        HA_BAD_ARG();
        return -1;
    }
    std::memset(records, 0, sizeof(HA_LAN_CONFIG) * HA_LAN_CONFIG_NUM);
    int pos = 0;
    // Each LAN can bring an interface and a bond; the caller's array ends at 12.
    for (int lan = 0; lan < HA_CONF_LAN_NUM && pos < HA_LAN_CONFIG_NUM; ++lan) {
        char value[kValueSize] = {0};
        if (HAConfGet(33, lan, value, sizeof(value)) != 0) {
            HA_ERR("Failed to get if from conf. %d.", lan);
        } else if (std::strcmp(value, "true") == 0) {
            Fill(records[pos++], lan, 30, 31, 32, "Failed to get if from conf.");
        }
        // The interface may have taken the last record, so the limit is tested again before the
        // bond claims one.
        if (pos >= HA_LAN_CONFIG_NUM) break;
        if (HAConfGet(37, lan, value, sizeof(value)) != 0) {
            HA_ERR("Failed to get bond if from conf. %d.", lan);
        } else if (std::strcmp(value, "true") == 0) {
            Fill(records[pos++], lan, 34, 35, 36, "Failed to get if from conf.");
        }
    }
    // With an interface on LAN 0 and both kinds on LAN 1, records 0 to 2 are filled and 3 is
    // returned.
    return pos;
}

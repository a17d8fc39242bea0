// Names of the configuration keys; per-controller keys depend on whether
// this controller is the left ("sn0") or the right ("sn1") one.
#include <cstring>

#include "qvel/file.h"

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

namespace {
enum Side { kUnknown, kLeft, kRight };

// Finds the side by comparing this controller's kernel serial with "sn0" and "sn1" from "ha.conf".
// A serial that matches neither gives kUnknown, and DCHAGetConfKey then returns no name.
Side LocalSide() {
    static constexpr char kFn[] = "isRoleLeftNode";
    char own[36] = {};
    if (DCHAGetKernelSerial(own, sizeof own, 0) != 0) {
        DCHA_ERR_AS(kFn, "Failed to get local sn");
        return kUnknown;
    }
    char sn0[36] = {};
    if (QLIBCFileGetKeyValue(DCHA_CONF_PATH, "sn0", sn0, sizeof sn0, 0) <= 0) {
        DCHA_ERR_AS(kFn, "Failed to get left node SN");
        return kUnknown;
    }
    char sn1[36] = {};
    // Unlike "sn0", this key may be absent: its buffer stays empty, and a controller whose serial
    // equals "sn0" is still recognised as the left one.
    if (QLIBCFileGetKeyValue(DCHA_CONF_PATH, "sn1", sn1, sizeof sn1, 0) < 0) {
        DCHA_ERR_AS(kFn, "Failed to read conf");
        sn1[0] = '\0';
    }
    // "sn1" first: with both equal the controller is the right one.
    if (std::strcmp(own, sn1) == 0) return kRight;
    if (std::strcmp(own, sn0) == 0) return kLeft;
    return kUnknown;
}
}  // namespace

// Returns a string literal that the caller must not free, or null for a key that the node does not
// have.
extern "C" const char *DCHAGetConfKey(DCHA_NODE node, int key) {
    if (node == DCHA_NODE_HA) {
        switch (key) {
        case 0: return "sn_ha";
        case 1: return "monitor_if";
        case 2: return "mac_all_ha";
        case 3: return "if_all";
        case 4: return "monitor_service";
        case 5: return "sn_ha_custom";
        default:
            DCHA_ERR("Error key (%d)", key);
            return nullptr;
        }
    }
    // Keys that exist only for the pair are refused here, before LocalSide reads the serial and
    // the file.
    switch (key) {
    case 1:
    case 4:
        DCHA_ERR("Read monitor if with not ha role");
        return nullptr;
    case 3:
        DCHA_ERR("Illrgal usd on ha.conf DCHA_CONF_IF_ALL with role:%d", node);
        return nullptr;
    case 0:
    case 2:
    case 5:
        break;
    default:
        DCHA_ERR("Error key (%d)", key);
        return nullptr;
    }
    Side side = LocalSide();
    if (side == kUnknown) {
        DCHA_ERR("Error");
        return nullptr;
    }
    // For the other node the side is flipped: on the right controller, key 0 of the remote node
    // becomes "sn0".
    if (node != DCHA_NODE_LOCAL) side = side == kLeft ? kRight : kLeft;
    bool left = side == kLeft;
    switch (key) {
    case 0: return left ? "sn0" : "sn1";
    case 2: return left ? "mac_all0" : "mac_all1";
    // Only key 5 can get here, since the first switch returned for the rest.
    default: return left ? "sn0_custom" : "sn1_custom";
    }
}

// The system disk list ("system_disk_list"), kept by the active controller.
#include "qvel/str.h"
#include "qvel/szlist.h"

// Stores the system disk list as one comma-separated text under status key 42 and splits it again
// on reading. Both directions first check that the local role is active and refuse otherwise.
#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
// Bounds the joined text, commas and terminator included.
constexpr int kListText = 3060;
}

extern "C" int QVELDCHASetSystemDiskList(PQLIBSZLIST list) {
    if (DCHAGetLocalRole() != DCHA_ROLE_ACTIVE) {
        DCHA_ERR("Set system disk list only support on active");
        return -1;
    }
    char text[kListText] = {};
    // The comma is the separator on both sides, so a list item must not contain one.
    if (list == nullptr || QLIBCSzListDump2Str(list, ",", text, sizeof text) < 0) {
        DCHA_ERR("Fail to dump list to string");
        return -1;
    }
    if (DCHASetHAStatus(DCHA_NODE_HA, 42, text) != 0) {
        DCHA_ERR("Failed to set ha status for sys disk list: %s", text);
        return -1;
    }
    return 0;
}

extern "C" int QVELDCHAGetSystemDiskList(PQLIBSZLIST *list) {
    if (DCHAGetLocalRole() != DCHA_ROLE_ACTIVE) {
        DCHA_ERR("Get system disk list only support on active");
        return -1;
    }
    // The caller allocates the list beforehand; this call only fills it.
    if (list == nullptr || *list == nullptr) {
        DCHA_ERR("Bad parameter. input list is null or not alloc");
        return -1;
    }
    char text[kListText] = {};
    // Absent (0) and unreadable (-1) both end as failure here.
    if (DCHAGetHAStatus(DCHA_NODE_HA, 42, text, sizeof text) != 1) {
        DCHA_ERR("Failed to get disk list");
        return -1;
    }
    if (text[0] == '\0') {
        DCHA_ERR("Get empty string from sys disk list");
        return -1;
    }
    if (QLIBCStrSep(text, ",", list) <= 0) {
        DCHA_ERR("QLIBCStrSep failed, input string: %s", text);
        return -1;
    }
    return 0;
}

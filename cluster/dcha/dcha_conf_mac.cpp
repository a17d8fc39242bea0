// One MAC address of the pair's list "mac_all_ha".
#include <cstdio>

#include "qvel/conf.h"
#include "qvel/str.h"
#include "qvel/szlist.h"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

// The index counts from 0: with the list "A,B", index 1 yields "B". On failure buf is left
// untouched.
extern "C" int QVELDCHAGetMac(int index, char *buf, int size) {
    if (buf == nullptr || size <= 0) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (!QLIBCConfSupportDualHead()) {
        DCHA_ERR("This model is not dual head");
        return -1;
    }
    char macs[162] = {};
    if (DCHAGetHAConf(DCHA_NODE_HA, DCHA_CONF_MAC_ALL, macs, sizeof macs) != 1) {
        DCHA_ERR("Failed to get ha mac address from ha conf");
        return -1;
    }
    PQLIBSZLIST list = QLIBCSzListAlloc(1024);
    if (list == nullptr) {
        DCHA_ERR("Failed to alloc list");
        return -1;
    }
    int result = -1;
    const char *item = nullptr;
    // The list is passed by address because splitting may move its block; the free below must use
    // the updated pointer. Each failure branch leaves result at -1 and still reaches that free.
    if (QLIBCStrSep(macs, ",", &list) < 0)
        DCHA_ERR("Failed to strsep");
    else if (index < 0 || (item = QLIBCSzListGet(list, index)) == nullptr)
        DCHA_ERR("Failed to get mac from list");
    else {
        // A buffer that is too small gets a cut, terminated address, and the call still succeeds.
        std::snprintf(buf, static_cast<size_t>(size), "%s", item);
        result = 0;
    }
    QLIBCSzListFree(list);
    return result;
}

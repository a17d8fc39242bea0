// The monitored-service table and the "monitor_service" value.
#include <cstdio>
#include <cstring>

#include "qvel/str.h"
#include "qvel/szlist.h"

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

namespace {
// A service's position in the table is also its position in the "monitor_service" value, so
// reordering entries changes which yes or no belongs to which service.
struct Service {
    const char *name;
    int skipRestart;
};
// 16 slots; the walk stops at the first empty one.
constexpr Service kServices[16] = {
    {"samba", 1}, {"iscsitrg", 1}, {"ftpd", 1}, {"atalk", 1}, {"nfsd", 0},
};

// Frees the list on each return path. Its member is handed to QLIBCStrSep by address, so the
// destructor sees the block even after it has moved.
struct ListGuard {
    PQLIBSZLIST list;
    ~ListGuard() {
        if (list != nullptr) QLIBCSzListFree(list);
    }
};
}  // namespace

extern "C" int DCHAGetServiceNameList(char *buf, int size) {
    if (buf == nullptr || size <= 0) {
        DCHA_ERR("Bad parameer");
        return -1;
    }
    buf[0] = '\0';
    size_t used = 0;
    for (const Service &s : kServices) {
        if (s.name == nullptr) break;
        size_t room = static_cast<size_t>(size) - used;
        if (room <= 1) break;
        int n = std::snprintf(buf + used, room, used == 0 ? "%s" : " %s", s.name);
        if (n < 0) break;
        // snprintf returns the length it wanted, so a cut name is clamped to what fitted. With
        // size 8, "samba" uses 5 and leaves 3; " iscsitrg" is cut to " i", used becomes 7, and the
        // next pass stops with one byte of room.
        used += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
    }
    return 0;
}

// Returns 1 to skip the restart. Failures and names outside the table give 0.
extern "C" int DCHAIsSkipRestartService(const char *service) {
    ListGuard g{QLIBCSzListAlloc(1024)};
    if (g.list == nullptr) {
        DCHA_ERR("Failed to alloc memory in service changed");
        return 0;
    }
    char value[144] = {};
    if (DCHAGetHAConf(DCHA_NODE_HA, DCHA_CONF_MONITOR_SERVICE, value, sizeof value) != 1) {
        DCHA_ERR("Failed to read ha.conf in service changed");
        return 0;
    }
    if (value[0] == '\0') {
        DCHA_ERR("Bad input data ha.conf:%s in service list", value);
        return 0;
    }
    if (QLIBCStrSep(value, ",", &g.list) < 0) {
        DCHA_ERR("Failed to strsep in service changed");
        return 0;
    }
    if (service == nullptr) return 0;
    int pos = -1;
    for (int i = 0; i < 16 && kServices[i].name != nullptr; ++i)
        if (std::strcmp(kServices[i].name, service) == 0) {
            pos = i;
            break;
        }
    if (pos < 0) return 0;
    const char *item = QLIBCSzListGet(g.list, pos);
    if (item == nullptr) {
        DCHA_ERR("Get null pointer when get monitor service at index: %d. on string: %s", pos, value);
        return 0;
    }
    // A service not marked "yes" is skipped whatever its table flag: nfsd gives 0 for "yes" but 1
    // for "no", while samba gives 1 for both.
    return std::strcmp(item, "yes") == 0 ? kServices[pos].skipRestart : 1;
}

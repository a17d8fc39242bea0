// The configuration record that the active controller reads and the other writes.
#include <cstdio>

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

namespace {
// Ties a key of "ha.conf" to a text member of the record by offset and width, so the reading and
// the writing direction walk the same table and cannot drift apart.
struct Field {
    const char *key;
    size_t offset;
    size_t width;
};
// The width comes from the member itself, so it follows a change of the array's size. The member
// must be a char array, not a pointer.
#define DCHA_CONF_FIELD(key, member) {key, offsetof(DCHA_SYNC_CONF, member), sizeof(DCHA_SYNC_CONF::member)}
constexpr Field kFields[] = {
    DCHA_CONF_FIELD("sn_ha", szSnHa),
    DCHA_CONF_FIELD("sn0", szSn0),
    DCHA_CONF_FIELD("sn1", szSn1),
    DCHA_CONF_FIELD("sn_ha_custom", szSnHaCustom),
    DCHA_CONF_FIELD("sn0_custom", szSn0Custom),
    DCHA_CONF_FIELD("sn1_custom", szSn1Custom),
    DCHA_CONF_FIELD("monitor_if", szMonitorIf),
};
#undef DCHA_CONF_FIELD
}  // namespace

extern "C" int DCHAGetSyncHAConf(DCHA_SYNC_CONF *conf) {
    if (conf == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (DCHAGetLocalRole() != DCHA_ROLE_ACTIVE) {
        DCHA_ERR("call get sync ha conf on passive");
        return -1;
    }
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_CONF, 10, &lock) != 0) {
        DCHA_ERR("failed to get filelock for get ha.conf");
        return -1;
    }
    for (const Field &f : kFields) {
        char *field = reinterpret_cast<char *>(conf) + f.offset;
        field[0] = '\0';  // an absent key leaves an empty text
        if (DCHAGetHAConfImp(f.key, field, static_cast<int>(f.width)) < 0) {
            // "monitor_if" is the only key here that starts with 'm', so the first letter picks
            // the message. A new key with that letter would be logged as the interface list.
            if (f.key[0] == 'm')
                DCHA_ERR("Failed to get monitor if");
            else
                DCHA_ERR("Failed to get ha sn");
        }
    }
    // Set last, and needed by DCHASetSyncHAConf, which refuses a record without it. It says that
    // the walk was finished, not that each key was read: failures above are only logged.
    conf->valid = 1;
    DCHAFileUnlock(&lock);
    return 0;
}

extern "C" int DCHASetSyncHAConf(const DCHA_SYNC_CONF *conf) {
    if (conf == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (DCHAGetLocalRole() == DCHA_ROLE_ACTIVE) {
        DCHA_ERR("call set sync ha conf on active");
        return -1;
    }
    // Checked before the lock and the loop, so an unfilled record cannot blank the local keys.
    if (conf->valid == 0) {
        DCHA_ERR("Conf data is not OK. Skip initialize");
        return -1;
    }
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_CONF, 10, &lock) != 0) {
        DCHA_ERR("failed to get filelock for get ha.conf");
        return -1;
    }
    for (const Field &f : kFields) {
        // Used within the field's width even when the sender left it unterminated.
        char text[160];
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(f.width),
                      reinterpret_cast<const char *>(conf) + f.offset);
        // An empty field is written as an empty value, so a key absent on the active side is
        // emptied here too. A refused or failed key is logged and the loop goes on, which means a
        // return of 0 does not prove that all keys were stored.
        if (DCHASetHAConfImp(f.key, text) != 0) {
            if (f.key[0] == 'm')
                DCHA_ERR("Failed to set monitor if");
            else
                DCHA_ERR("Failed to set ha sn");
        }
    }
    DCHAFileUnlock(&lock);
    return 0;
}

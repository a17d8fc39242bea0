// Configuration keys by number and node.
#include <cstdio>

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

// Passes on the lower reader's result: 1 when a value was read, 0 when the read gave none, -1 on
// failure. Callers that need a value must compare with 1, not test for a negative result.
extern "C" int DCHAGetHAConf(DCHA_NODE node, int key, char *buf, int size) {
    if (buf == nullptr || size <= 0) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    const char *name = DCHAGetConfKey(node, key);
    if (name == nullptr) {
        DCHA_ERR("Failed to get key");
        return -1;
    }
    // The pair's serials and MAC list are read often: cached, no lock.
    if (node == DCHA_NODE_HA && (key == DCHA_CONF_SN || key == DCHA_CONF_MAC_ALL || key == DCHA_CONF_SN_CUSTOM))
        return DCHAGetHAConfCachedImp(name, buf, size);
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_CONF, 10, &lock) != 0) {
        DCHA_ERR("failed to get filelock for get ha.conf");
        return -1;
    }
    int r = DCHAGetHAConfImp(name, buf, size);
    DCHAFileUnlock(&lock);
    return r;
}

extern "C" int DCHASetHAConf(DCHA_NODE node, int key, const char *value) {
    const char *name = DCHAGetConfKey(node, key);
    if (name == nullptr) {
        DCHA_ERR("Failed to get key");
        return -1;
    }
    // Only the active controller edits single keys. The other side receives its values through
    // DCHASetSyncHAConf, which would overwrite a local edit.
    if (DCHAGetLocalRole() != DCHA_ROLE_ACTIVE) {
        DCHA_ERR("Call set ha.conf on passive");
        return -1;
    }
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_CONF, 10, &lock) != 0) {
        DCHA_ERR("failed to get filelock for get ha.conf");
        return -1;
    }
    // The write result is kept so that a failure to set the marker, which is only logged, does not
    // change what the caller sees.
    int r = DCHASetHAConfImp(name, value);
    // Marked whatever the write gave: the peer re-reads the whole file.
    if (DCHASetConfChangeFlag() != 0) DCHA_ERR("Failed to set ha conf change flag");
    DCHAFileUnlock(&lock);
    return r;
}

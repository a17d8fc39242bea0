#include <cstdio>

#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

extern "C" int DCHARemoveHAStatus(DCHA_NODE node, int key) {
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_STATUS, 10, &lock) != 0) {
        DCHA_ERR("Failed to get file lock for ha.status");
        return -1;
    }
    int result = 0;
    const char *name = DCHAGetStatusKey(node, key);
    if (name == nullptr) {
        DCHA_ERR_AS("DCHARemoveHAStatusImp", "Failed to get key");
        result = -1;
    } else if (qvel_dcha::RemoveKey(DCHA_STATUS_PATH, name) < 0) {
        DCHA_ERR_AS("DCHARemoveHAStatusImp", "Failed to remove key, key:%s", name);
        result = -1;
    }
    DCHAFileUnlock(&lock);
    return result;
}

extern "C" int DCHAGetAndRemoveHAStatus(DCHA_NODE node, int key, char *buf, int size) {
    if (buf == nullptr || size <= 0) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_STATUS, 10, &lock) != 0) {
        DCHA_ERR("Failed to get file lock for ha.status");
        return -1;
    }
    int result;
    const char *name = DCHAGetStatusKey(node, key);
    if (name == nullptr) {
        DCHA_ERR("Failed to get key");
        result = -1;
    } else {
        int r = qvel_dcha::GetKey(DCHA_STATUS_PATH, name, buf, size);
        if (r < 0) {
            DCHA_ERR("Failed to get ha.status key, role %d, key %d", node, key);
            result = -1;
        } else {
            result = r > 0 ? 1 : 0;
            if (qvel_dcha::RemoveKey(DCHA_STATUS_PATH, name) < 0)
                DCHA_ERR("Failed to remove key, key:%s", name);
        }
    }
    DCHAFileUnlock(&lock);
    return result;
}

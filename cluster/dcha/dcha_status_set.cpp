#include <cstdio>

#include "qvel/support/one_line.hpp"

#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

extern "C" int DCHASetHAStatusImp(DCHA_NODE node, int key, const char *value) {
    if (value == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    const char *name = DCHAGetStatusKey(node, key);
    if (name == nullptr) {
        DCHA_ERR("Failed to get key");
        return -1;
    }
    // Values come from callers and from the peer's record: a line break
    // would plant keys of its own in the file.
    if (!qvel::IsOneLineValue(value)) {
        DCHA_ERR("Refused a value with a line break (key:%s)", name);
        return -1;
    }
    if (qvel_dcha::SetKey(DCHA_STATUS_PATH, name, value) != 1) {
        DCHA_ERR("Failed to set value of key (key:%s, value:%s)", name, value);
        return -1;
    }
    return 0;
}

extern "C" int DCHASetHAStatus(DCHA_NODE node, int key, const char *value) {
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_STATUS, 10, &lock) != 0) {
        DCHA_ERR("Failed to get filelock");
        return -1;
    }
    int r = DCHASetHAStatusImp(node, key, value);
    DCHAFileUnlock(&lock);
    if (r != 0) return -1;
    // Marked after the lock is gone: watchers re-read without waiting on us.
    if (DCHASetStatusChangeFlag() != 0) DCHA_ERR("Failed to set dcha status changed flag");
    return 0;
}

/*
 * Reads one value of the status file: DCHAGetStatusKey turns number and node into a name, and
 * GetKey looks it up. The result is 1 with a value, 0 without one, -1 on error.
 */
#include "qvel/error.h"

#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

extern "C" int DCHAGetHAStatus(DCHA_NODE node, int key, char *buf, int size) {
    if (buf == nullptr || size <= 0) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    const char *name = DCHAGetStatusKey(node, key);
    if (name == nullptr) {
        DCHA_ERR("Failed to get key");
        return -1;
    }
    int r = qvel_dcha::GetKey(DCHA_STATUS_PATH, name, buf, size);
    if (r < 0) {
        DCHA_NOTICE("Failed to get value of key (key:%s error code:%d)", name, static_cast<int>(QLIBCErrGet()));
        return -1;
    }
    return r > 0 ? 1 : 0;
}

// Plain and cached access to "ha.conf" by key name, without lock.
#include "qvel/file.h"
#include "qvel/support/one_line.hpp"

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

extern "C" int DCHAGetHAConfImp(const char *key, char *buf, int size) {
    if (buf == nullptr || size <= 0 || key == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    int r = QLIBCFileGetKeyValue(DCHA_CONF_PATH, key, buf, size, 0);
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
}

extern "C" int DCHASetHAConfImp(const char *key, const char *value) {
    if (value == nullptr || key == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    // Values come from callers and from the peer's record: a line break
    // would plant keys of its own in the file.
    if (!qvel::IsOneLineValue(value)) {
        DCHA_ERR("Refused a value with a line break (path:%s, key:%s)", DCHA_CONF_PATH, key);
        return -1;
    }
    if (QLIBCFileSetKeyValue(DCHA_CONF_PATH, key, value, qvel_dcha::kQuotedFormat) != 1) {
        DCHA_ERR("Failed to set value of key (path:%s, key:%s, value:%s)", DCHA_CONF_PATH, key, value);
        return -1;
    }
    return 0;
}

extern "C" int DCHAGetHAConfCachedImp(const char *key, char *buf, int size) {
    if (buf == nullptr || size <= 0 || key == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (qvel_dcha::GetKey(DCHA_CONF_CACHE_PATH, key, buf, size) > 0) return 1;
    int r = DCHAGetHAConfImp(key, buf, size);
    // A cache that cannot be written only costs the next reader a file read.
    if (r == 1) (void)qvel_dcha::SetKey(DCHA_CONF_CACHE_PATH, key, buf);
    return r;
}

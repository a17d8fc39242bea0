// One value by type and index, through the run-time cache.
#include <cstring>

#include "ha_conf_internal.hpp"
#include "qvel/support/one_line.hpp"
#include "qvel/file.h"
#include "qvel/support/flag_file.hpp"

namespace {
// Real type and key of a (possibly virtual) type.
bool ResolveKey(int type, int idx, int &real, char (&key)[qvel_ha::kKeySize]) {
    if (!HAConfMapType(type, &real)) {
        HA_ERR("Failed to map conf type %d to real conf type", type);
        return false;
    }
    if (!HAConfGetKeyName(real, idx, key)) {
        HA_ERR("Failed to get the key of conf type %d, idx %d", type, idx);
        return false;
    }
    return true;
}
}  // namespace

int HAConfGet(int type, int idx, char *buf, int size) {
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    int real = 0;
    char key[qvel_ha::kKeySize] = {0};
    if (!ResolveKey(type, idx, real, key)) return -1;

    char value[qvel_ha::kValueSize] = {0};
    const bool cached = real != qvel_ha::kTypeCorosyncKey;
    // The cache sits in world-writable /tmp: only root's own file is believed.
    bool found = cached && qvel::RootFlagPresent(qvel_ha::kConfCache) &&
                 HAConfReadKey(qvel_ha::kConfCache, key, value);
    if (!found) {
        if (!HAConfReadKey(qvel_ha::kConfPath, key, value)) return -1;
        if (cached && QLIBCFileSetKeyValue(qvel_ha::kConfCache, key, value, nullptr) < 0)
            HA_ERR("Failed to set key");
    }

    if (size == 31 && real == 14) {
        // The custom serial is a fixed-width field of its callers.
        std::strncpy(buf, value, 31);
    } else {
        qvel_ha::CopyCut(buf, size, value);
    }
    return 0;
}

int HAConfSet(int type, int idx, const char *value) {
    if (value == nullptr || !qvel::IsOneLineValue(value)) {
        HA_BAD_ARG();
        return -1;
    }
    int real = 0;
    char key[qvel_ha::kKeySize] = {0};
    if (!ResolveKey(type, idx, real, key)) return -1;
    if (QLIBCFileSetKeyValue(qvel_ha::kConfPath, key, value, qvel_ha::kConfFormat) < 0) {
        HA_ERR("Failed to set key: %s", qvel_ha::kConfKeys[real].name);
        return -1;
    }
    if (real != qvel_ha::kTypeCorosyncKey &&
        QLIBCFileSetKeyValue(qvel_ha::kConfCache, key, value, qvel_ha::kConfFormat) < 0) {
        HA_ERR("Failed to set key: %s", qvel_ha::kConfKeys[real].name);
        return -1;
    }
    return 0;
}

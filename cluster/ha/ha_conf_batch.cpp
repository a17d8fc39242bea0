// Batch write: pairs collected in a hash, written at once, cache dropped.
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "ha_conf_internal.hpp"
#include "qvel/support/one_line.hpp"
#include "qvel/file.h"
#include "qvel/szhash.h"

int HAConfPutHashValue(PQLIBSZHASH *hash, int type, const char *value, int idx) {
    if (hash == nullptr || *hash == nullptr || value == nullptr || type < 0 ||
        type > HA_CONF_TYPE_LAST_REAL || !qvel::IsOneLineValue(value)) {
        HA_BAD_ARG();
        return -1;
    }
    char key[qvel_ha::kKeySize] = {0};
    const char *name = qvel_ha::kConfKeys[type].name;
    if (qvel_ha::IsLanType(type)) {
        if (idx < 0) {
            HA_ERR("Invalid index: %d", idx);
            return -1;
        }
        std::snprintf(key, sizeof(key), "%s%d", name, idx);
    } else {
        std::snprintf(key, sizeof(key), "%s", name);
    }
    if (QLIBCSzHashSetValue(hash, key, value) < 0) {
        HA_ERR("Failed to set hash, key: %s, value: %s", key, value);
        return -1;
    }
    return 0;
}

int HAConfSaveAndDropCache(PQLIBSZHASH hash) {
    if (hash == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    if (QLIBCFileSetKeys(qvel_ha::kConfPath, hash, nullptr, qvel_ha::kConfFormat) <= 0) {
        HA_ERR("Failed to set keys to ha.conf");
        return -1;
    }
    if (::unlink(qvel_ha::kConfCache) != 0)
        HA_WARN("Failed to remove /tmp/.ha.conf: %m");
    return 0;
}

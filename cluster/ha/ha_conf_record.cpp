// The whole configuration as one record.
#include <cstring>

#include "ha_conf_internal.hpp"
#include "qvel/support/one_line.hpp"
#include "qvel/file.h"
#include "qvel/szhash.h"

namespace {
// One key into its field. Absent keys are normal for the fixed keys, not
// for the per-LAN ones.
void LoadKey(HA_CONF_RECORD *rec, int type, int idx, bool &any) {
    char key[qvel_ha::kKeySize] = {0};
    if (!HAConfGetKeyName(type, idx, key)) return;
    char value[qvel_ha::kValueSize] = {0};
    int n = QLIBCFileGetKeyValue(qvel_ha::kConfPath, key, value, sizeof(value), 0);
    if (n < 0) {
        HA_ERR("Failed to get key:%s", key);
        return;
    }
    if (n == 0) {
        if (qvel_ha::IsLanType(type))
            HA_ERR("There is no key:%s", key);
        else
            HA_DEBUG("There is no key:%s", key);
        return;
    }
    qvel_ha::CopyCut(qvel_ha::RecordField(rec, type, idx), qvel_ha::kConfKeys[type].width, value);
    any = true;
}
}  // namespace

int HAConfLoad(HA_CONF_RECORD *rec) {
    if (rec == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    bool any = false;
    for (int t = 0; t < qvel_ha::kFirstLanType; ++t) LoadKey(rec, t, 0, any);
    for (int t = qvel_ha::kFirstLanType; t <= HA_CONF_TYPE_LAST_REAL; ++t)
        for (int i = 0; i < qvel_ha::kLanNum; ++i) LoadKey(rec, t, i, any);
    return any ? 0 : -1;
}

int HAConfSave(const HA_CONF_RECORD *rec) {
    if (rec == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    PQLIBSZHASH hash = QLIBCSzHashAlloc(qvel_ha::kValueSize);
    if (hash == nullptr) {
        HA_ERR("Failed to alloc");
        return -1;
    }
    auto setPair = [&](int type, int idx) {
        char key[qvel_ha::kKeySize] = {0};
        if (!HAConfGetKeyName(type, idx, key)) return false;
        // A field filling its width has no terminator of its own.
        const char *field = qvel_ha::RecordField(rec, type, idx);
        char value[qvel_ha::kValueSize] = {0};
        std::memcpy(value, field, strnlen(field, static_cast<size_t>(qvel_ha::kConfKeys[type].width)));
        if (!qvel::IsOneLineValue(value) || QLIBCSzHashSetValue(&hash, key, value) < 0) {
            HA_ERR("Failed to set hash, key: %s, value: %s", key, value);
            return false;
        }
        return true;
    };
    bool ok = true;
    for (int t = 0; t <= HA_CONF_TYPE_LAST_REAL && ok; ++t) {
        if (t == qvel_ha::kTypeCorosyncKey) continue;  // never written from here
        int n = qvel_ha::IsLanType(t) ? qvel_ha::kLanNum : 1;
        for (int i = 0; i < n && ok; ++i) ok = setPair(t, i);
    }
    int r = ok ? QLIBCFileSetKeys(qvel_ha::kConfPath, hash, nullptr, qvel_ha::kConfFormat) : -1;
    QLIBCSzHashFree(hash);
    if (!ok) return -1;
    if (r <= 0) {
        HA_ERR("Failed to set keys to ha.conf");
        return -1;
    }
    return 0;
}

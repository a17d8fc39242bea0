// Key table, paths and copy helpers of the HA configuration store.
#pragma once
#include <cstddef>

#include "ha_internal.hpp"

namespace qvel_ha {

inline constexpr char kConfPath[] = "/usr/qvel/etc/packages/Fenwaro/ha.conf";
inline constexpr char kConfCache[] = "/tmp/.ha.conf";
inline constexpr char kConfDefault[] = "/var/packages/Fenwaro/target/etc/ha.conf";
inline constexpr char kConfFormat[] = "%s=\"%s\"\n";

inline constexpr int kTypeCorosyncKey = 12;
inline constexpr int kFirstLanType = 30;
inline constexpr int kLanNum = HA_CONF_LAN_NUM;
inline constexpr int kValueSize = 1024;
inline constexpr int kKeySize = 32;

struct ConfKey {
    const char *name;
    int width;          // field size in HA_CONF_RECORD
    std::size_t offset;  // of the field (the first one for per-LAN keys)
};

// Row per real type 0..40.
extern const ConfKey kConfKeys[HA_CONF_TYPE_LAST_REAL + 1];

inline bool IsLanType(int type) { return type >= kFirstLanType && type <= HA_CONF_TYPE_LAST_REAL; }

// Field of the record for a real type and LAN index.
char *RecordField(HA_CONF_RECORD *rec, int type, int idx);
const char *RecordField(const HA_CONF_RECORD *rec, int type, int idx);

// Copies src into a buffer of size bytes, cut to size - 1 characters.
void CopyCut(char *dst, int size, const char *src);

}  // namespace qvel_ha

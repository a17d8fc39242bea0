// The per-enclosure record of expander firmware update attempts. Delivered as
// one object module, so every function of the group lives here.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "enclosure/owned.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

namespace {
// The object module works on an installed system mounted at /tmpRoot.
#ifdef QVEL_ENCLOSURE_OBJECT_MODULE
constexpr const char *kRecordPath = "/tmpRoot/usr/qvel/etc/encFWUpdateRecord";
#else
constexpr const char *kRecordPath = "/usr/qvel/etc/encFWUpdateRecord";
#endif
constexpr int kHashSize = 512;
// These keys are the file format: under other names, records already on disk would read as
// incomplete.
constexpr const char *kKeyTimes = "update_times";
constexpr const char *kKeyTimesTotal = "update_times_total";
constexpr const char *kKeyTargetVersion = "update_target_version";

// updateCount counts the attempts at updateTargetVer only, totalUpdateCount those at any version.
struct ENC_FW_OP_RECORD_INFO {
    int updateCount;
    int totalUpdateCount;
    unsigned long updateTargetVer;
};

using HashHolder = qvel::enclosure::SzHash;

// A counter kept as int is read as long: beyond the int range it saturates.
bool ParseCount(const char *text, int *out) {
    // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good value.
    // Text without digits gives 0 and is accepted.
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (errno == ERANGE) return false;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

bool ParseVersion(const char *text, unsigned long *out) {
    errno = 0;
    // Base 16 matches the %lx of WriteRecord: version 0x209 is stored as "209" and would come back
    // wrong if read as decimal.
    unsigned long v = std::strtoul(text, nullptr, 16);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

// Stops at INT_MAX, since adding one there would overflow a signed int.
int Increment(int v) { return v < INT_MAX ? v + 1 : INT_MAX; }

// 1 when a complete record was read into pInfo, else 0 (pInfo untouched).
int enclosureFirmwareRecordInfoGet(const char *szSection, ENC_FW_OP_RECORD_INFO *pInfo) {
    if (szSection == nullptr || pInfo == nullptr) {
        QLOG_ERR("Bad Parameter");
        return 0;
    }
    // A missing file, like a section without pairs further down, is a normal first run: nothing is
    // logged and *pInfo is zeroed.
    if (!QLIBCFileExist(kRecordPath)) {
        *pInfo = {};
        return 0;
    }
    HashHolder hash(QLIBCSzHashAlloc(kHashSize));
    if (hash.get() == nullptr) {
        QLOG_ERR_LAST("Failed to allocate hash");
        return 0;
    }
    int pairs = QLIBCFileGetSection(kRecordPath, szSection, hash.address());
    if (pairs < 0) {
        QLOG_ERR("Failed to get section hash: %s", szSection);
        return 0;
    }
    if (pairs == 0) {
        *pInfo = {};
        return 0;
    }
    // Fields are parsed into a local, so a record that breaks off at its second or third key never
    // leaves *pInfo half filled. RecordToFile relies on this, as it uses its info whatever the
    // result.
    ENC_FW_OP_RECORD_INFO info{};
    const char *value = nullptr;
    // Leaves the text in value, which the parser and then bad() read, so each get must come before
    // its parse.
    auto get = [&](const char *key) {
        value = QLIBCSzHashGetValue(hash.get(), key);
        if (value == nullptr) QLOG_ERR("Failed to get value of %s", key);
        return value != nullptr;
    };
    auto bad = [&] {
        QLOG_ERR("Failed to covert %s to int", value);
        return 0;
    };
    if (!get(kKeyTimes)) return 0;
    if (!ParseCount(value, &info.updateCount)) return bad();
    if (!get(kKeyTimesTotal)) return 0;
    if (!ParseCount(value, &info.totalUpdateCount)) return bad();
    if (!get(kKeyTargetVersion)) return 0;
    if (!ParseVersion(value, &info.updateTargetVer)) return bad();
    *pInfo = info;
    return 1;
}

// Reader and writer must form the same name to find the same section. A 64-bit id takes at most 16
// hex digits, and the array reference keeps sizeof at 36.
void SectionName(const ENC_FW_UPDATE_INFO *pNode, char (&name)[36]) {
    std::snprintf(name, sizeof(name), "%llx", pNode->unique);
}

// The hash is completed before the file is touched, so a failure up to that point leaves the old
// record in place.
bool WriteRecord(const char *szSection, const ENC_FW_OP_RECORD_INFO &info) {
    HashHolder hash(QLIBCSzHashAlloc(kHashSize));
    if (hash.get() == nullptr) {
        QLOG_ERR_LAST("Failed to allocate hash");
        return false;
    }
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d", info.updateCount);
    if (QLIBCSzHashSetValue(hash.address(), kKeyTimes, buf) < 0) {
        QLOG_ERR("Set %s hash value fail", kKeyTimes);
        return false;
    }
    std::snprintf(buf, sizeof(buf), "%d", info.totalUpdateCount);
    if (QLIBCSzHashSetValue(hash.address(), kKeyTimesTotal, buf) < 0) {
        QLOG_ERR("Set %s hash value fail", kKeyTimesTotal);
        return false;
    }
    std::snprintf(buf, sizeof(buf), "%lx", info.updateTargetVer);
    if (QLIBCSzHashSetValue(hash.address(), kKeyTargetVersion, buf) < 0) {
        QLOG_ERR("Set %s hash value fail", kKeyTargetVersion);
        return false;
    }
    int added = QLIBCFileAddSection(kRecordPath, szSection, hash.get(), nullptr);
    if (added < 0) {
        QLOG_ERR("Failed to add section");
        return false;
    }
    // A result of 0 from the add leads to a rewrite of the section; a positive one means the
    // record is already stored.
    if (added == 0 && QLIBCFileSetSection(kRecordPath, szSection, nullptr, hash.get(), nullptr) < 0) {
        QLOG_ERR("Failed to set section");
        return false;
    }
    return true;
}
}  // namespace

// The caller must have filled unique and targetFwVersion. A record with the same target means this
// version was already tried, which gives ROLLBACK; a different target, or no readable record,
// gives NORMAL.
extern "C" int QVELEnclosureFirmwareUpdateRecordStatusCheck(ENC_FW_UPDATE_INFO *pNode) {
    if (pNode == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    char section[36];
    SectionName(pNode, section);
    ENC_FW_OP_RECORD_INFO info{};
    // The result has to be tested too: without a record the target is 0, which would match a model
    // whose target version is 0.
    bool attempted = enclosureFirmwareRecordInfoGet(section, &info) == 1 &&
                     info.updateTargetVer == pNode->targetFwVersion;
    pNode->updatedStatus =
        attempted ? QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK : QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL;
    return 0;
}

// Reads the old record, counts one attempt and writes it back. From 2 attempts of 5 in total at
// 0x209, another at 0x209 gives 3 and 6, while one at 0x210 gives 1 and 6.
extern "C" int QVELEnclosureFirmwareUpdateRecordToFile(const ENC_FW_UPDATE_INFO *pNode) {
    if (pNode == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    char section[36];
    SectionName(pNode, section);
    ENC_FW_OP_RECORD_INFO info{};  // an unreadable record counts as none
    enclosureFirmwareRecordInfoGet(section, &info);
    info.totalUpdateCount = Increment(info.totalUpdateCount);
    if (info.updateTargetVer == pNode->targetFwVersion) {
        info.updateCount = Increment(info.updateCount);
    } else {
        // A new target starts its own count, while the total carries on.
        info.updateCount = 1;
        info.updateTargetVer = pNode->targetFwVersion;
    }
    if (!WriteRecord(section, info)) {
        QLOG_ERR("Failed to set enclosure firmware record into file");
        return -1;
    }
    return 0;
}

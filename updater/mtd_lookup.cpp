// The MTD device table and the partition-name lookups of the flash path.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "updater/mtd.h"

namespace {
// Both fields hold terminated text, because UPDTMtdDeviceAdd refuses strings that would not fit
// with their terminator.
struct MtdDeviceRow {
    char name[UPDT_MTD_NAME_SIZE];
    char path[64];
};
MtdDeviceRow gMtdDevices[UPDT_MTD_DEVICE_ROWS];
// Only rows below this count are valid; the lookup never reads past it.
int gMtdDeviceCount = 0;
}  // namespace

// Returns -1 with the table unchanged for a null argument, a full table or a text that is too
// long: a path of 63 characters fits, one of 64 does not. Duplicates are accepted, but the lookup
// returns the earliest row.
extern "C" int UPDTMtdDeviceAdd(const char *name, const char *devPath) {
    if (name == nullptr || devPath == nullptr || gMtdDeviceCount >= UPDT_MTD_DEVICE_ROWS ||
        std::strlen(name) >= sizeof(MtdDeviceRow::name) || std::strlen(devPath) >= sizeof(MtdDeviceRow::path))
        return -1;
    MtdDeviceRow &row = gMtdDevices[gMtdDeviceCount++];
    std::snprintf(row.name, sizeof(row.name), "%s", name);
    std::snprintf(row.path, sizeof(row.path), "%s", devPath);
    return 0;
}

// The old texts stay in the rows, and later adds overwrite them from row 0.
extern "C" void UPDTMtdDeviceClear(void) { gMtdDeviceCount = 0; }

// The result points into the table rather than to a copy, so clearing and refilling the table
// changes the text behind it.
extern "C" const char *SzUPDTGetDeviceByName(const char *name) {
    if (name == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return nullptr;
    }
    for (int i = 0; i < gMtdDeviceCount; ++i)
        if (strcasecmp(gMtdDevices[i].name, name) == 0) return gMtdDevices[i].path;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, name);
    return nullptr;
}

extern "C" int GetIdxByName(const char *name, const MTD_PARTITION_DESC *desc, int count) {
    if (name == nullptr || desc == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // The name field need not be terminated when it is full.
        if (strncasecmp(desc[i].szName, name, sizeof(desc[i].szName)) == 0 &&
            std::strlen(name) <= sizeof(desc[i].szName))
            return i;
    }
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, name);
    return -1;
}

extern "C" BOOL UPDTIsFixedPartition(const char *name) {
    if (name == nullptr) return FALSE;
    return (strcasecmp(name, "vendor") == 0 || strcasecmp(name, "RedBoot Config") == 0 ||
            strcasecmp(name, "FIS directory") == 0)
               ? TRUE
               : FALSE;
}

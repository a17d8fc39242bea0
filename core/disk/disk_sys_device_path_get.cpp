/*
 * Chooses the system partition by model: "/dev/md0" with RAID, an error with SAS, otherwise the
 * first partition of the first disk.
 */
#include <cstdio>

#include "qvel/conf.h"
#include "qvel/disk.h"
#include "qvel/support/log.hpp"

extern "C" int QVELDiskSysDevicePathGet(char *szDevPath, int cbDevPath) {
    if (szDevPath == nullptr || cbDevPath <= 0) {
        QLOG_ERR("out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    const size_t cb = static_cast<size_t>(cbDevPath);
    // Tested before SAS, so a model with both flags gets the RAID path. As below, a cut path still
    // gives 0.
    if (QLIBCConfSupportRaid()) {
        std::snprintf(szDevPath, cb, "%s", "/dev/md0");
        return 0;
    }
    // This path leaves the caller's buffer unwritten.
    if (QLIBCConfSupportSas()) {
        QLOG_ERR("SAS model should goes here ! Please check qvelinfo.conf or implement 1 bay sas logic here");
        return -1;
    }
    // First partition of the first disk; a short buffer gets the cut path.
    std::snprintf(szDevPath, cb, "%s/%sa1", "/dev", "sd");
    return 0;
}

// The disk slots of a pseudo enclosure that one host adapter serves: each
// disk attached to the adapter goes to the slot that the adapter spec gives
// the phy it hangs off.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_as.hpp"
#include "qvel/error.h"
#include "sysfs_internal.hpp"

using qvel::enclosure::kDirectHostLog;

// Stores each disk id in pEnc->diskId at the slot its phy maps to. Only a null record fails here
// directly; otherwise the result is that of ForEachDisk.
extern "C" int HostDiskStatusGet(ENCLOSURE_INFO *pEnc, int hostId, QVEL_SAS_HBA_MODEL_ID modelId) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char pattern[512];
    std::snprintf(pattern, sizeof(pattern), "%s/host%d/device/port-*/end_device-*/target*/*/block:*",
                  QVEL_SYSFS_SAS_HOST, hostId);
    // The callback returns nothing, so a disk it cannot place leaves its slot untouched and does
    // not show in the result through it.
    return qvel::enclosure::ForEachDisk(pattern, kDirectHostLog, [&](const char *, int diskId) {
        char phyPattern[256];
        std::snprintf(phyPattern, sizeof(phyPattern), "/sys/block/sas%d/device/../../../phy-*", diskId);
        qvel::enclosure::GlobResult phys;
        if (phys.Run(phyPattern) != 0 || phys.size() == 0) {
            QLOG_ERR_AS(kDirectHostLog, "failed to use glob to find disk path:%s", phyPattern);
            return;
        }
        // The phy number follows the last colon, so a path ending in phy-0:5 gives 5. Only the
        // first match is used.
        const char *colon = std::strrchr(phys[0], ':');
        if (colon == nullptr) return;
        int phy = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
        int usage = QVELEnclosureHostPhyMappingGet(modelId, phy);
        if (usage >= QVEL_SAS_PHY_DISK1 && usage <= QVEL_SAS_PHY_DISK60) {
            // Slots count from zero: QVEL_SAS_PHY_DISK1 is index 0, and four above it is index 4.
            int idx = usage - QVEL_SAS_PHY_DISK1;
            // The model may have fewer slots than the usage range allows: with diskMax 12, index
            // 12 is logged and dropped.
            if (idx < pEnc->diskMax && pEnc->diskId != nullptr)
                pEnc->diskId[idx] = diskId;
            else
                QLOG_ERR_AS(kDirectHostLog,
                            "DiskIdx out of range: diskIdx:%d of diskId:%d diskMax:%d in host %llx, model:%s", idx,
                            diskId, pEnc->diskMax, pEnc->enclosureUnique, pEnc->szEnclosureName);
        } else {
            // Usages that are not disk slots, wide ports among them, end here.
            QLOG_ERR_AS(kDirectHostLog, "Unknown DiskIdx: diskIdx:%d of diskId:%d diskMax:%d in host %llx, model:%s",
                        usage, diskId, pEnc->diskMax, pEnc->enclosureUnique, pEnc->szEnclosureName);
        }
    });
}

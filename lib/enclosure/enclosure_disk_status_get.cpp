// The disk and SSD cache slots of an expander enclosure that one expander
// serves: each block device below the expander's end devices goes to the
// slot that the expander spec gives the phy its disk is attached to.
#include <cstdio>

#include "log_as.hpp"
#include "qvel/error.h"
#include "sysfs_internal.hpp"

using qvel::enclosure::kExpanderFillLog;

// Returns what ForEachDisk returns. The callback itself has no result, so a disk that cannot be
// placed is left out of the slots without making this call fail by that alone.
extern "C" int EnclosureDiskStatusGet(ENCLOSURE_INFO *pEnc, EXPANDER_INFO_LIST *pExpander,
                                      SMP_PHY_INFO_LIST *pPhyList) {
    if (pEnc == nullptr || pExpander == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char pattern[512];
    std::snprintf(pattern, sizeof(pattern), "%s/%s/device/port-*/end_device-*/target*/*/block:*",
                  QVEL_SYSFS_SAS_EXPANDER, pExpander->szExpanderName);
    return qvel::enclosure::ForEachDisk(pattern, kExpanderFillLog, [&](const char *disk, int diskId) {
        // Without a phy list there is nothing to match a disk against, so no slot is filled.
        if (pPhyList == nullptr) return;
        char addressPath[4096];
        std::snprintf(addressPath, sizeof(addressPath), "%s/device/sas_address", disk);
        unsigned long long address = 0;
        if (QVELEnclosureSASAddressGet(addressPath, &address) != 0) {
            QLOG_ERR_LAST_AS(kExpanderFillLog, "QVELEnclosureSASAddressGet() failed. DiskAddressPath:%s ",
                             addressPath);
            return;
        }
        const SMP_PHY_INFO_LIST *phy = pPhyList;
        // Type and address must match on the same entry; one with the right address but another
        // type is passed over. The first match wins, and running off the end leaves phy null,
        // which drops the disk silently.
        while (phy != nullptr && !(phy->attachedDeviceType == 1 && phy->attachedSasAddress == address))
            phy = phy->pNext;
        if (phy == nullptr) return;
        // The phy number alone says nothing about the slot: the same phy can serve different slots
        // on different expander models, hence the lookup by expanderID.
        int u = QVELEnclosureExpanderPhyMapping(pExpander->expanderID, phy->phyIndex);
        if (u >= QVEL_SAS_PHY_DISK1 && u <= QVEL_SAS_PHY_DISK60) {
            // Slots count from 1 in the spec and from 0 in the array. With diskMax 12, disk 12
            // goes to index 11, while disk 13 gives index 12 and is logged instead of written past
            // the end.
            int idx = u - QVEL_SAS_PHY_DISK1;
            if (idx < pEnc->diskMax && pEnc->diskId != nullptr)
                pEnc->diskId[idx] = diskId;
            else
                QLOG_ERR_AS(kExpanderFillLog,
                            "diskIdx:%d of diskId:%d exceeds diskMax:%d in enclosure %llx, please check enclosure hw "
                            "spec, model:%s",
                            idx, diskId, pEnc->diskMax, pEnc->enclosureUnique, pEnc->szEnclosureName);
        } else if (u >= QVEL_SAS_PHY_SSD_CACHE1 && u <= QVEL_SAS_PHY_TO_SLAVE) {
            // Cache slots have an array and a limit of their own, so the index starts again at 0
            // for the first cache slot.
            int idx = u - QVEL_SAS_PHY_SSD_CACHE1;
            if (idx < pEnc->cacheMax && pEnc->cacheId != nullptr)
                pEnc->cacheId[idx] = diskId;
            else
                QLOG_ERR_AS(kExpanderFillLog,
                            "diskIdx:%d of diskId:%d exceeds cacheMax:%d in enclosure %llx, please check enclosure "
                            "hw spec, model:%s",
                            idx, diskId, pEnc->cacheMax, pEnc->enclosureUnique, pEnc->szEnclosureName);
        }
    });
}

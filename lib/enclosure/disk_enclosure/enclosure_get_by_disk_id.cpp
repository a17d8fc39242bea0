#include "qvel/enclosure_fw.h"
#include "qvel/error.h"

namespace {
bool Holds(const int *ids, int count, int diskId) {
    for (int i = 0; ids != nullptr && i < count; ++i)
        if (ids[i] == diskId) return true;
    return false;
}
}  // namespace

// The enclosure whose disk or SSD cache slots hold the disk. A disk id of 0
// or less is what an empty slot holds, so it names no disk.
extern "C" int QVELEnclosureGetByDiskId(ENCLOSURE_LIST *pList, ENCLOSURE_INFO **ppEnc, int diskId) {
    if (ppEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppEnc = nullptr;
    if (diskId > 0) {
        for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext) {
            ENCLOSURE_INFO *enc = node->pEnclosure;
            if (enc == nullptr) continue;
            if (Holds(enc->diskId, enc->diskMax, diskId) || Holds(enc->cacheId, enc->cacheMax, diskId)) {
                *ppEnc = enc;
                return 0;
            }
        }
    }
    QLIBC_ERR(ERR_NO_DISK_ID);
    return -1;
}

#include <new>

#include "enclosure/disk_enclosure/snap_shot.hpp"
#include "enclosure/owned.hpp"
#include "qvel/error.h"

namespace snapshot = qvel::enclosure::snapshot;

// The enclosure's number: its position in the chain walk of a fresh
// enumeration, 0 for the head. Every failure is one that can pass (the
// enumeration, a list not yet all examined, an enclosure not yet in the
// chain), so callers may retry. A number read over a list that is all ready
// is saved with the whole chain as the snapshot.
extern "C" int QVELEnclosureIdGet(ENCLOSURE_INFO *pEnc, int *pId) {
    if (pEnc == nullptr || pId == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::enclosure::EnclosureList list;
        if (QVELEnclosureListEnum(list.address()) != 0) {
            QLIBC_ERR(ERR_ENUM_FAIL);
            return -1;
        }
        for (ENCLOSURE_LIST *node = list.get(); node != nullptr; node = node->pNext) {
            if (node->listNotAllReady) {
                QLIBC_ERR(ERR_RESOURCE_NOT_READY);
                return -1;
            }
        }
        const std::vector<snapshot::Numbered> chain = snapshot::ChainNumbers(list.get());
        for (const snapshot::Numbered &n : chain) {
            if (n.enc->enclosureUnique != pEnc->enclosureUnique) continue;
            // The number stands even when the snapshot cannot be saved (Save logs why).
            snapshot::Save(chain);
            *pId = n.number;
            return 0;
        }
        QLIBC_ERR(ERR_DEV_UNCONFIG);
        return -1;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

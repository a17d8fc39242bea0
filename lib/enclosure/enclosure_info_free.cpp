/*
 * Frees an enclosure with its slot arrays and its expander and adapter lists; null is ignored.
 */
#include <cstdlib>

#include "qvel/enclosure.h"

extern "C" void QVELEnclosureInfoFree(ENCLOSURE_INFO *pEnc) {
    if (pEnc == nullptr) return;
    std::free(pEnc->diskId);
    std::free(pEnc->widePortInfo);
    std::free(pEnc->cacheId);
    for (EXPANDER_INFO_LIST *e = pEnc->expanderInfoList; e != nullptr;) {
        // The link must be read before the node is freed, here and in the adapter loop.
        EXPANDER_INFO_LIST *next = e->pNext;
        std::free(e);
        e = next;
    }
    for (HBA_INFO_LIST *h = pEnc->HBAInfoList; h != nullptr;) {
        HBA_INFO_LIST *next = h->pNext;
        std::free(h);
        h = next;
    }
    std::free(pEnc);
}

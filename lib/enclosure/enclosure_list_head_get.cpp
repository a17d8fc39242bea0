#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

// The node that heads the SAS chain: the server itself, or an expansion unit
// cabled straight to a host adapter the library has no spec for.
extern "C" ENCLOSURE_LIST *QVELEnclosureListHeadGet(ENCLOSURE_LIST *pList, BOOL /*unused*/) {
    if (pList == nullptr) {
        QLOG_ERR("Error parameter for EncHeadGet()");
        return nullptr;
    }
    for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext) {
        const ENCLOSURE_INFO *enc = node->pEnclosure;
        if (enc == nullptr) continue;
        int ports = QVELEnclosurePortCountGet(enc);
        if (ports < 0) {
            QLOG_ERR("Fail to QVELEnclosurePortCountGet().");
            return nullptr;
        }
        if (QVELEnclosureIsInternal(enc) == 1) return node;
        for (int k = 0; enc->widePortInfo != nullptr && k < ports; ++k) {
            const WIDEPORT_INFO &w = enc->widePortInfo[k];
            if (w.targetUnique != 0 && w.targetPhyUsage == QVEL_SAS_PHY_HOSTPORT) return node;
        }
    }
    return nullptr;
}

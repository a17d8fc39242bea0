/*
 * Follows the SAS chain one step down, from a wide port of the current node to the address it
 * leads to, and from there to the node whose enclosureUnique equals that address. It depends on
 * the port links that QVELEnclosureListEnum filled in.
 */
#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

// The node that the current enclosure's downlink leads to: the first port
// pointing down at another enclosure's uplink decides.
extern "C" ENCLOSURE_LIST *QVELEnclosureListNextGet(ENCLOSURE_LIST *pList, ENCLOSURE_LIST *pCurrent) {
    if (pList == nullptr) return nullptr;
    if (pCurrent == nullptr || pCurrent->pEnclosure == nullptr) {
        QLOG_ERR("Error parameter for EncListNextGet().");
        return nullptr;
    }
    const ENCLOSURE_INFO *enc = pCurrent->pEnclosure;
    int ports = QVELEnclosurePortCountGet(enc);
    if (ports < 0) {
        QLOG_ERR("Fail to QVELEnclosurePortCountGet().");
        return nullptr;
    }
    for (int k = 0; enc->widePortInfo != nullptr && k < ports; ++k) {
        const WIDEPORT_INFO &w = enc->widePortInfo[k];
        if (w.localPortType != QVEL_SAS_DOWNLINK || w.targetUnique == 0 || w.targetPortType != QVEL_SAS_UPLINK)
            continue;
        for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext)
            if (node->pEnclosure != nullptr && node->pEnclosure->enclosureUnique == w.targetUnique) return node;
        // The target is not in this list; later ports are not tried.
        return nullptr;
    }
    return nullptr;
}

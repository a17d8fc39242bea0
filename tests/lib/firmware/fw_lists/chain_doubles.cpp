/*
 * Answers the enclosure calls from one process-wide table that a test fills beforehand.
 * Enumeration turns the rows into heap-allocated nodes that the matching free releases, and a
 * counter of outstanding lists makes a leak visible. The up-to-date check looks its row up again
 * by unique and notes the query, so a test can see how far a walk went.
 */
#include "chain_doubles.hpp"

#include <algorithm>
#include <cstdio>

namespace chain {
World &W() {
    static World world;
    return world;
}
}  // namespace chain

using chain::W;

extern "C" {
int QVELEnclosureListEnum(ENCLOSURE_LIST **ppList) {
    // Failed calls count too: with enumFailsFrom = 2 the first call succeeds and the second fails.
    const int n = ++W().enums;
    if (!W().enumOk || (W().enumFailsFrom > 0 && n >= W().enumFailsFrom)) return -1;
    ENCLOSURE_LIST *head = nullptr;
    ENCLOSURE_LIST **tail = &head;
    for (const auto &e : W().encs) {
        if (n > 1 && std::find(W().goneAfterFirst.begin(), W().goneAfterFirst.end(), e.unique) != W().goneAfterFirst.end())
            continue;
        auto *node = new ENCLOSURE_LIST{};
        auto *enc = new ENCLOSURE_INFO{};
        enc->enclosureUnique = e.unique;
        snprintf(enc->szEnclosureName, sizeof(enc->szEnclosureName), "%s", e.name.c_str());
        if (e.expanders) {
            enc->expanderInfoList = new EXPANDER_INFO_LIST{};
            enc->expanderInfoList->master = TRUE;
            enc->expanderInfoList->expanderID = e.expanderId;
        }
        node->pEnclosure = enc;
        *tail = node;
        tail = &node->pNext;
    }
    *ppList = head;
    // An empty table gives a null head and is not counted, because the free skips null as well;
    // otherwise the counter would never return to 0.
    if (head) ++W().lists;
    return 0;
}

void QVELEnclosureListFree(ENCLOSURE_LIST *pList) {
    if (pList) --W().lists;
    while (pList) {
        ENCLOSURE_LIST *next = pList->pNext;
        delete pList->pEnclosure->expanderInfoList;
        delete pList->pEnclosure;
        delete pList;
        pList = next;
    }
}

ENCLOSURE_LIST *QVELEnclosureListHeadGet(ENCLOSURE_LIST *pList, BOOL) { return pList; }
ENCLOSURE_LIST *QVELEnclosureListNextGet(ENCLOSURE_LIST *, ENCLOSURE_LIST *pCurrent) {
    return pCurrent ? pCurrent->pNext : nullptr;
}

int QVELEnclosureExpanderFirmwareIsUpToDate(const ENCLOSURE_INFO *pEnc, BOOL *pUpToDate) {
    W().checked.push_back(pEnc->enclosureUnique);
    for (const auto &e : W().encs)
        if (e.unique == pEnc->enclosureUnique) {
            // A failing check leaves *pUpToDate unwritten, as does a unique that is not in the
            // table.
            if (e.upToDate < 0) return -1;
            *pUpToDate = e.upToDate ? TRUE : FALSE;
            return 0;
        }
    return -1;
}
}

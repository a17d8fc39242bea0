/*
 * Empties the list in place, keeping its block and sort mode; null is ignored.
 */
#include "szlist_internal.hpp"

extern "C" void QLIBCSzListReset(PQLIBSZLIST pList) {
    if (pList == nullptr) return;
    pList->nItem = 0;
    pList->pchEndOfFree = reinterpret_cast<char *>(pList) + pList->nSize;
    pList->nFree = pList->nSize - qvel::szlist::kHeaderSize;
}

/*
 * Takes an item out by closing the gap in the pointer array, and returns its string, which still
 * lies in the block.
 */
#include <cstring>

#include "qvel/error.h"
#include "szlist_internal.hpp"

extern "C" const char *QLIBCSzListRemove(PQLIBSZLIST pList, int nIndex) {
    if (pList == nullptr || pList->nItem <= 0 || nIndex < 0 || nIndex >= pList->nItem) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    char *taken = pList->pszItem[nIndex];
    std::memmove(&pList->pszItem[nIndex], &pList->pszItem[nIndex + 1],
                 static_cast<size_t>(pList->nItem - nIndex - 1) * sizeof(char *));
    --pList->nItem;
    // Only the pointer's room is regained; the string bytes stay used until a copy or reset.
    pList->nFree += qvel::szlist::kPointerSize;
    return taken;
}

/*
 * Finds an exact match, by binary search in a byte-sorted list and item by item in an unsorted
 * one; a caseless-sorted list is refused.
 */
#include <cstring>

#include "qvel/error.h"
#include "szlist_internal.hpp"

using namespace qvel::szlist;

extern "C" int QLIBCSzListFind(PQLIBSZLIST pList, const char *szString) {
    if (pList == nullptr || szString == nullptr || OrderOf(pList->fMode) == Order::kCaseless) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (OrderOf(pList->fMode) == Order::kBytes) {
        int r = QLIBISzListBinarySearch(pList, pList->nItem - 1, 0, szString, false);
        // A miss comes back as a negative insertion code, reduced to -1 here.
        return r >= 0 ? r : -1;
    }
    for (int i = 0; i < pList->nItem; ++i) {
        if (pList->pszItem[i] != pList->pchEnd && std::strcmp(pList->pszItem[i], szString) == 0) return i;
    }
    return -1;
}

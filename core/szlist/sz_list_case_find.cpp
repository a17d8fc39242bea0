/*
 * Looks a string up ignoring case, by binary search in a caseless-sorted list and item by item in
 * an unsorted one; a byte-sorted list is refused.
 */
#include "../str/str_internal.hpp"
#include "qvel/error.h"
#include "szlist_internal.hpp"

using namespace qvel::szlist;

extern "C" int QLIBCSzListCaseFind(PQLIBSZLIST pList, const char *szString) {
    if (pList == nullptr || szString == nullptr || OrderOf(pList->fMode) == Order::kBytes) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (OrderOf(pList->fMode) == Order::kCaseless) {
        int r = QLIBISzListBinarySearch(pList, pList->nItem - 1, 0, szString, true);
        return r >= 0 ? r : -1;
    }
    for (int i = 0; i < pList->nItem; ++i) {
        // An empty slot must not match a search for "".
        if (pList->pszItem[i] == pList->pchEnd) continue;
        if (qvel::str::CaseOrder(szString, pList->pszItem[i]) == 0) return i;
    }
    return -1;
}

/*
 * Stores a copy of a string in the list and a pointer to it at the index, doubling the block until
 * both fit. Growth replaces the caller's list pointer, so older list and item pointers become
 * invalid.
 */
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "qvel/error.h"
#include "szlist_internal.hpp"

using namespace qvel::szlist;

extern "C" int QLIBCSzListInsert(PQLIBSZLIST *ppList, int nIndex, const char *szString) {
    if (ppList == nullptr || *ppList == nullptr || szString == nullptr || nIndex < 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    PQLIBSZLIST list = *ppList;
    Order order = OrderOf(list->fMode);
    // A sorted list ignores the given index. A miss such as -3 gives ~(-3) = 2 as the insertion
    // point; an equal string goes in front of the one found.
    if (order != Order::kNone) {
        int r = QLIBISzListBinarySearch(list, list->nItem - 1, 0, szString, order == Order::kCaseless);
        nIndex = r >= 0 ? r : ~r;
    }
    size_t len = std::strlen(szString);
    long long need = static_cast<long long>(len) + 1 + kPointerSize;
    // An index past the end also needs pointers for the gap: index 5 in a list of 2 items adds 3
    // slots.
    if (nIndex > list->nItem) need += static_cast<long long>(nIndex - list->nItem) * kPointerSize;

    // No block can hold that much: fail before doubling towards it.
    if (need > static_cast<long long>(INT_MAX) - kHeaderSize) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }

    std::string keep;  // the string, when it lives in the block that growth frees
    while (list->nFree < need) {
        if (keep.empty() && InBlock(list, szString)) {
            try {
                keep.assign(szString, len);
            } catch (const std::bad_alloc &) {
                QLIBC_ERR(ERR_OUT_OF_MEMORY);
                return -1;
            }
            szString = keep.c_str();
        }
        PQLIBSZLIST grown = QLIBCSzListExpand(list);
        if (grown == nullptr) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        list = grown;
        *ppList = list;
    }

    // Strings fill the block downwards from its end, towards the pointer array.
    list->pchEndOfFree -= len + 1;
    std::memmove(list->pchEndOfFree, szString, len + 1);
    if (nIndex < list->nItem) {
        std::memmove(&list->pszItem[nIndex + 1], &list->pszItem[nIndex],
                     static_cast<size_t>(list->nItem - nIndex) * sizeof(char *));
        ++list->nItem;
    } else {
        // Gap slots share the empty string at pchEnd, which marks them as empty.
        for (int i = list->nItem; i < nIndex; ++i) list->pszItem[i] = list->pchEnd;
        list->nItem = nIndex + 1;
    }
    list->pszItem[nIndex] = list->pchEndOfFree;
    list->nFree -= static_cast<int>(need);
    return nIndex;
}

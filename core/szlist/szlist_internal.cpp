/*
 * Manages a list held in one memory block: item pointers grow upwards after the header, string
 * bytes grow downwards from the end, and nFree is the gap between them. Functions that change the
 * items must keep that count exact, because insertion relies on it to decide when to grow.
 * Searching and sorting share the same two orders, and a binary search is valid only on items
 * sorted in the order it is given.
 */
#include "szlist_internal.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "../str/str_internal.hpp"
#include "qvel/error.h"
#include "qvel/str.h"

namespace qvel::szlist {

Order OrderOf(int fMode) {
    if (fMode & OP_SORTED) return Order::kBytes;
    if (fMode & OP_UNICODE_SORTED) return Order::kCaseless;
    return Order::kNone;
}

PQLIBSZLIST NewBlock(long long nSize, LIST_SORT_OP fMode) {
    // At least one byte must follow the header for pchEnd, and sizes are stored as int, so
    // doubling past INT_MAX ends here.
    if (nSize < kHeaderSize + 1 || nSize > INT_MAX) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    auto *list = static_cast<PQLIBSZLIST>(std::malloc(static_cast<size_t>(nSize)));
    if (list == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    char *base = reinterpret_cast<char *>(list);
    list->nSize = static_cast<int>(nSize);
    list->nItem = 0;
    list->nFree = static_cast<int>(nSize) - kHeaderSize;
    list->fMode = fMode;
    list->pchEndOfFree = base + nSize;
    // The last byte stays zero for empty slots to point at. In a 512-byte block a first string
    // "ab" takes bytes 509 to 511, so its terminator falls on this same byte.
    list->pchEnd = base + nSize - 1;
    *list->pchEnd = '\0';
    return list;
}

// Item pointers address their own block, so each string is copied and its pointer set anew. The
// size is not checked against the items; the caller must pass enough.
PQLIBSZLIST CopyInto(PQLIBSZLIST pList, long long nSize) {
    PQLIBSZLIST copy = NewBlock(nSize, pList->fMode);
    if (copy == nullptr) return nullptr;
    long long used = kHeaderSize;
    copy->nItem = pList->nItem;
    for (int i = 0; i < pList->nItem; ++i) {
        const char *s = pList->pszItem[i];
        used += kPointerSize;
        // An empty slot must point at the new block's pchEnd, or it would refer to the old block
        // and no longer count as empty.
        if (s == pList->pchEnd) {
            copy->pszItem[i] = copy->pchEnd;
            continue;
        }
        size_t n = std::strlen(s) + 1;
        used += static_cast<long long>(n);
        copy->pchEndOfFree -= n;
        std::memcpy(copy->pchEndOfFree, s, n);
        copy->pszItem[i] = copy->pchEndOfFree;
    }
    copy->nFree = static_cast<int>(nSize - used);
    return copy;
}

bool InBlock(PQLIBSZLIST pList, const void *p) {
    auto *b = reinterpret_cast<const char *>(pList);
    auto *c = static_cast<const char *>(p);
    return c >= b && c < b + pList->nSize;
}

int Compare(Order order, const char *a, const char *b) {
    if (order == Order::kCaseless) return qvel::str::CaseOrder(a, b);
    // strcmp promises only a sign; reducing it to -1, 0 or 1 keeps -2 free for a failed
    // comparison.
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace qvel::szlist

using namespace qvel::szlist;

int QLIBISzListBinarySearch(PQLIBSZLIST pList, int nHigh, int nLow, const char *szString, bool bCaseless) {
    // For an empty list -1 equals ~0, so an insertion goes to index 0.
    if (nHigh == -1) return -1;
    Order order = bCaseless ? Order::kCaseless : Order::kBytes;
    while (nLow <= nHigh) {
        int mid = nLow + (nHigh - nLow) / 2;
        int c = Compare(order, szString, pList->pszItem[mid]);
        // A failed comparison ends the search as a miss at the current position.
        if (c == -2) break;
        if (c < 0) {
            nHigh = mid - 1;
        } else if (c > 0) {
            nLow = mid + 1;
        } else {
            return mid;
        }
    }
    // Searching e in b, d, f moves nLow to 2 and then nHigh to 1, giving ~2 = -3. The complement
    // keeps insertion point 0 distinct from a match at index 0.
    return ~nLow;
}

void QLIBISzListCompact(PQLIBSZLIST pList) {
    int kept = 0;
    for (int i = 0; i < pList->nItem; ++i) {
        // The write index never passes the read index, so no unread pointer is overwritten and the
        // order is kept.
        if (pList->pszItem[i] != pList->pchEnd) pList->pszItem[kept++] = pList->pszItem[i];
    }
    pList->nFree += (pList->nItem - kept) * kPointerSize;
    pList->nItem = kept;
}

// Only pointers are rearranged; the strings stay where they are, so nFree is unaffected.
bool QLIBISzListSortItems(PQLIBSZLIST pList, bool bCaseless) {
    char **items = pList->pszItem;
    int n = pList->nItem;
    if (!bCaseless) {
        std::sort(items, items + n, [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
        return true;
    }
    // Caseless: compute each item's collation key once; comparing keys gives
    // the collator's order. Text that is not UTF-8 goes first, by bytes.
    UCollator *coll = QLIBCUnicodeOpenCollator();
    if (coll == nullptr) return false;
    const qvel::str::LastErrorKeeper kept;  // items that are not UTF-8 are no failure
    try {
        // All keys share one buffer and are recorded by offset, since its address can change as it
        // grows.
        std::string keys;
        std::vector<long long> offset(static_cast<size_t>(n));  // -1: not UTF-8
        std::u16string upper;
        for (int i = 0; i < n; ++i) {
            auto f = qvel::str::UpperUtf16(items[i], upper);
            if (f == qvel::str::Fold::kInvalid) {
                offset[i] = -1;
                continue;
            }
            // Returning here is harmless to the list, because its pointers are rewritten only
            // after all keys are computed and sorted.
            if (f != qvel::str::Fold::kOk) return false;
            offset[i] = static_cast<long long>(keys.size());
            if (!qvel::str::AppendSortKey(coll, upper, keys)) return false;
        }
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        const char *k = keys.data();
        // Sorts indexes, so each item stays paired with its key. Stability keeps items with equal
        // keys, such as those differing only in case, in their previous order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            bool ia = offset[a] < 0, ib = offset[b] < 0;
            if (ia != ib) return ia;
            if (ia) return std::strcmp(items[a], items[b]) < 0;
            return std::strcmp(k + offset[a], k + offset[b]) < 0;
        });
        // The new order is built apart, since writing it straight into items would overwrite
        // pointers not yet read.
        std::vector<char *> sorted(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) sorted[i] = items[order[i]];
        std::copy(sorted.begin(), sorted.end(), items);
        kept.Restore();
        return true;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return false;
    }
}

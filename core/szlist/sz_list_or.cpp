/*
 * Builds the union of two lists, in the destination or in a new list when QLIBC_SZLIST_OR_NEW is
 * set. The sort orders of both lists select one of four strategies, and each adds items through
 * QLIBCSzListPush. A push may move the block being filled, so that list has to be read through its
 * pointer variable after any push.
 */
#include <algorithm>
#include <memory>

#include "qvel/error.h"
#include "szlist_internal.hpp"

using namespace qvel::szlist;

namespace {
struct ListDeleter {
    void operator()(PQLIBSZLIST p) const { QLIBCSzListFree(p); }
};
using ListPtr = std::unique_ptr<QLIBSZLIST, ListDeleter>;

// Compares the address, not the text, because empty slots are marked by pointing at pchEnd.
bool IsEmptySlot(PQLIBSZLIST list, int i) { return list->pszItem[i] == list->pchEnd; }

// Whether the list holds the string, searched the way its order allows.
bool Holds(PQLIBSZLIST list, Order order, const char *s) {
    int r = order == Order::kCaseless ? QLIBCSzListCaseFind(list, s) : QLIBCSzListFind(list, s);
    return r >= 0;
}
}  // namespace

extern "C" PQLIBSZLIST QLIBCSzListOr(PQLIBSZLIST *ppDst, PQLIBSZLIST pSrc, int flags) {
    if (ppDst == nullptr || *ppDst == nullptr || pSrc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    PQLIBSZLIST dst = *ppDst;
    const LIST_SORT_OP dMode = dst->fMode;
    // Two sorted lists must share one mode; an unsorted list combines with either order.
    if (dMode != pSrc->fMode && dMode != OP_UNSORTED && pSrc->fMode != OP_UNSORTED) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const bool fresh = (flags & QLIBC_SZLIST_OR_NEW) != 0;
    const Order dOrd = OrderOf(dMode), sOrd = OrderOf(pSrc->fMode);

    // The union of a list with itself in place: growing the destination
    // frees the source's block, so read from a copy.
    ListPtr srcCopy;
    if (!fresh && pSrc == dst) {
        srcCopy.reset(CopyInto(dst, dst->nSize));
        if (!srcCopy) return nullptr;
        pSrc = srcCopy.get();
    }
    PQLIBSZLIST src = pSrc;

    PQLIBSZLIST out = nullptr;
    PQLIBSZLIST *ppOut = ppDst;
    if (fresh) {
        // Each difference counts header, pointers and strings in use, so the sum has room for the
        // items of both lists. The new list starts unsorted, so pushes append.
        long long used = static_cast<long long>(dst->nSize - dst->nFree) + (src->nSize - src->nFree);
        out = NewBlock(std::max<long long>(used, kMinSize), OP_UNSORTED);
        if (out == nullptr) return nullptr;
        ppOut = &out;
    } else {
        // Happens before any item is added, so the destination loses its empty slots even if the
        // union fails later.
        QLIBISzListCompact(dst);
    }
    auto push = [&](const char *s) { return QLIBCSzListPush(ppOut, s) >= 0; };
    // A failure leaves a changed destination in its own mode again.
    auto fail = [&]() -> PQLIBSZLIST {
        // Only a new list is discarded; items already added to an existing destination stay there.
        if (fresh) {
            QLIBCSzListFree(out);
        } else if ((*ppDst)->fMode != dMode) {
            QLIBCSzListSort(*ppDst, dMode);
        }
        return nullptr;
    };
    auto pushAll = [&](PQLIBSZLIST list, int from) {
        for (int i = from; i < list->nItem; ++i) {
            if (!IsEmptySlot(list, i) && !push(list->pszItem[i])) return false;
        }
        return true;
    };

    if (dOrd == Order::kNone && sOrd == Order::kNone) {
        if (fresh && !pushAll(dst, 0)) return fail();
        for (int j = 0; j < src->nItem; ++j) {
            if (IsEmptySlot(src, j)) continue;
            // Searching the growing result also drops repeats within the source, while repeats
            // within the destination are kept.
            if (QLIBCSzListFind(*ppOut, src->pszItem[j]) < 0 && !push(src->pszItem[j])) return fail();
        }
    } else if (dOrd == Order::kNone) {
        // Unsorted destination, sorted source: the source's items, and the
        // destination's own items that the source lacks.
        if (fresh) {
            if (!pushAll(src, 0)) return fail();
            for (int i = 0; i < dst->nItem; ++i) {
                if (IsEmptySlot(dst, i) || Holds(src, sOrd, dst->pszItem[i])) continue;
                if (!push(dst->pszItem[i])) return fail();
            }
        } else {
            // Taken before the pushes: indexes below it are the destination's own items, those
            // from it on come from the source.
            const int own = dst->nItem;
            if (!pushAll(src, 0)) return fail();
            // Runs backwards because a removal shifts the later items down; the indexes still to
            // be visited keep their meaning.
            for (int i = own - 1; i >= 0; --i) {
                if (Holds(src, sOrd, (*ppDst)->pszItem[i])) QLIBCSzListRemove(*ppDst, i);
            }
        }
    } else if (sOrd == Order::kNone) {
        // Sorted destination, unsorted source: append what is missing while
        // unsorted (linear search), then sort again in place.
        if (fresh) {
            if (!pushAll(dst, 0)) return fail();
        } else {
            // While the mode is sorted, a push would place each string by binary search instead of
            // appending it.
            dst->fMode = OP_UNSORTED;
        }
        for (int j = 0; j < src->nItem; ++j) {
            if (IsEmptySlot(src, j)) continue;
            // Tests with the destination's order, so in a caseless union "ABC" counts as present
            // when "abc" is.
            if (Holds(*ppOut, dOrd, src->pszItem[j])) continue;
            if (!push(src->pszItem[j])) return fail();
        }
        if (!fresh) {
            QLIBCSzListSort(*ppDst, dMode);
            // The sort sets the mode only on success, so a different mode here means the
            // destination stayed unsorted.
            if ((*ppDst)->fMode != dMode) return nullptr;
        }
    } else {
        // Both sorted in the same order: a merge.
        if (!fresh) dst->fMode = OP_UNSORTED;
        const int own = dst->nItem;
        int i = 0, j = 0;
        while (i < own && j < src->nItem) {
            // Fetched anew in each round, since a push in the previous one may have moved the
            // destination.
            PQLIBSZLIST d = fresh ? dst : *ppDst;
            if (IsEmptySlot(d, i)) {
                ++i;
                continue;
            }
            if (IsEmptySlot(src, j)) {
                ++j;
                continue;
            }
            int c = Compare(dOrd, d->pszItem[i], src->pszItem[j]);
            if (c == -2) return fail();
            // On a tie the destination's item wins and the source's is skipped. With {a, c} and
            // {a, b}, a ties, then b is pushed because it precedes c; in place that gives a, c, b
            // until the final sort.
            if (c <= 0) {
                if (fresh && !push(d->pszItem[i])) return fail();
                ++i;
                if (c == 0) ++j;
            } else {
                if (!push(src->pszItem[j])) return fail();
                ++j;
            }
        }
        if (!pushAll(src, j)) return fail();
        // In place the remaining own items are already there; only a new list needs them copied.
        if (fresh && !pushAll(dst, i)) return fail();
        // Needed for a new list too, because the sort is what gives it the destination's mode.
        QLIBCSzListSort(*ppOut, dMode);
        if ((*ppOut)->fMode != dMode) return fail();
    }
    return fresh ? out : *ppDst;
}

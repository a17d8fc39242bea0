#include "szlist_internal.hpp"

using namespace qvel::szlist;

extern "C" void QLIBCSzListSort(PQLIBSZLIST pList, LIST_SORT_OP fMode) {
    if (pList == nullptr) return;
    // A sorted list only changes its mode; its order is kept.
    if (pList->fMode == OP_UNSORTED) {
        Order order = OrderOf(fMode);
        if (order != Order::kNone) {
            QLIBISzListCompact(pList);
            // When the caseless order cannot be computed the list stays
            // unsorted rather than claiming an order it does not have.
            if (!QLIBISzListSortItems(pList, order == Order::kCaseless)) return;
        }
    }
    pList->fMode = fMode;
}

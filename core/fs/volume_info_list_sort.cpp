#include <utility>

#include "qvel/fs.h"

namespace {
// Exchanges two records' contents; the chain stays as it is.
void SwapPayload(PVOLUME_INFO a, PVOLUME_INFO b) {
    std::swap(*a, *b);
    std::swap(a->pNext, b->pNext);
}
}  // namespace

extern "C" PVOLUME_INFO QVELVolumeInfoListSort(PVOLUME_INFO pList) {
    for (PVOLUME_INFO p = pList; p != nullptr; p = p->pNext)
        for (PVOLUME_INFO q = p->pNext; q != nullptr; q = q->pNext)
            if (q->volNum < p->volNum) SwapPayload(p, q);
    return pList;
}

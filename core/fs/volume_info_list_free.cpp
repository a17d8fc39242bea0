/*
 * Frees a volume chain, reading each pNext before its node goes away.
 */
#include <cstdlib>

#include "qvel/fs.h"

extern "C" void QVELVolumeInfoListFree(PVOLUME_INFO pList) {
    while (pList != nullptr) {
        PVOLUME_INFO pNext = pList->pNext;
        std::free(pList);
        pList = pNext;
    }
}

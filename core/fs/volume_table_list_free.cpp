/*
 * Frees a row list, reading each pNext before its row goes.
 */
#include <cstdlib>

#include "qvel/fs.h"

extern "C" void QVELVolumeTableListFree(PVOLUME_TABLE_ROW pList) {
    while (pList != nullptr) {
        PVOLUME_TABLE_ROW pNext = pList->pNext;
        std::free(pList);
        pList = pNext;
    }
}

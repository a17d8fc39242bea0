/*
 * Keeps a row whose location shares a bit with the mask behind pArg; a null pArg acts as an empty
 * mask.
 */
#include "qvel/fs.h"

extern "C" int QVELVolumeTableKindFilter(const VOLUME_TABLE_ROW *pRow, void *pArg) {
    if (pRow == nullptr) return QVEL_VOLUME_FILTER_ABORT;
    unsigned int mask = pArg != nullptr ? *static_cast<const unsigned int *>(pArg) : 0;
    return (static_cast<unsigned int>(pRow->location) & mask) ? QVEL_VOLUME_FILTER_KEEP : QVEL_VOLUME_FILTER_DROP;
}

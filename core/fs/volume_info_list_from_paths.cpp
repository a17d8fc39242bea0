/*
 * Turns volume table rows into VOLUME_INFO records and appends them to the caller's list. Each row
 * is filtered by Wanted, its path is parsed for the volume number, and file system data is added
 * where available. The new records form a private chain that is joined to *ppList at the end, so a
 * failure leaves the caller's list as it was.
 */
#include <cstdio>
#include <cstdlib>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"

namespace {
// Internal and expansion-unit volumes may be hidden or hold cluster bricks.
bool Wanted(const VOLUME_TABLE_ROW *pRow, int flags) {
    // Volumes in other locations are accepted without looking at cluster use or attributes.
    if (pRow->location != QVEL_VOLUME_LOC_INTERNAL && pRow->location != QVEL_VOLUME_LOC_EUNIT) return true;
    if (QVELVolumeIsUsedByGlusterfs(pRow->szMountPoint) == 1 && !(flags & QVEL_VOLUME_WITH_GLUSTER)) return false;
    int attr = 0;
    // A volume whose attribute cannot be read is left out, but the rows after it are still
    // handled.
    if (QVELVolumeAttributeGet(pRow->szMountPoint, &attr) < 0) {
        QLOG_ERR("Failed to get volume attribute over [%s]", pRow->szMountPoint);
        return false;
    }
    // A hidden volume passes only if the caller set QVEL_VOLUME_WITH_HIDDEN.
    return !(attr & QVEL_VOLUME_ATTR_HIDDEN) || (flags & QVEL_VOLUME_WITH_HIDDEN);
}
}  // namespace

extern "C" int QVELVolumeInfoListFromPaths(PVOLUME_INFO *ppList, const VOLUME_TABLE_ROW *pRows, BOOL bFirstOnly,
                                           int flags) {
    if (ppList == nullptr) {
        QLOG_ERR("Bad parameters");
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    PVOLUME_INFO pNew = nullptr;
    for (const VOLUME_TABLE_ROW *pRow = pRows; pRow != nullptr; pRow = pRow->pNext) {
        auto *pInfo = static_cast<PVOLUME_INFO>(std::calloc(1, sizeof(VOLUME_INFO)));
        if (pInfo == nullptr) {
            QLOG_ERR("Fail to allocate. errno=%m");
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            QVELVolumeInfoListFree(pNew);
            return -1;
        }
        if (!Wanted(pRow, flags)) {
            std::free(pInfo);
            continue;
        }
        VOLUME_PATH_INFO pathInfo;
        // Unlike an unwanted row, an unparsable path ends the whole call, and the records built so
        // far are freed.
        if (QVELVolumePathParse(pRow->szMountPoint, &pathInfo) != 1) {
            QLOG_ERR("Failed to parse volume path: %s", pRow->szMountPoint);
            std::free(pInfo);
            QVELVolumeInfoListFree(pNew);
            return -1;
        }
        // Missing file system data is not fatal: pFS stays null and the record is kept with
        // fsFound 0, an unknown type, zero sizes from calloc and writable 0.
        PFS_INFO pFS = nullptr;
        if (QVELFSInfoGet(pRow->szMountPoint, &pFS) < 0)
            QLOG_ERR("Failed to get file system information: %s", pRow->szMountPoint);

        pInfo->volNum = pathInfo.volNum;
        pInfo->pathKind = pathInfo.pathKind;
        pInfo->containerType = pRow->containerType;
        pInfo->fsType = pFS != nullptr ? pFS->fsType : QVEL_FS_UNKNOWN;
        // The precision limits the text to 31 characters; a longer path is cut.
        std::snprintf(pInfo->szDevPath, sizeof(pInfo->szDevPath), "%.31s", pRow->szDevPath);
        pInfo->fsFound = pFS != nullptr ? 1 : 0;
        std::snprintf(pInfo->szMountPath, sizeof(pInfo->szMountPath), "%.31s", pRow->szMountPoint);
        if (pFS != nullptr) {
            pInfo->ullFreeBytes = pFS->ullFreeBytes;
            pInfo->ullTotalBytes = pFS->ullTotalBytes;
        }
        pInfo->writable =
            (pRow->status != QVEL_VOLUME_STATUS_CRASHED && pFS != nullptr && pFS->readOnly != QVEL_FS_RO) ? 1 : 0;
        QVELFSInfoFree(pFS);

        // Records go in at the front, so rows A, B, C come out as C, B, A.
        pInfo->pNext = pNew;
        pNew = pInfo;
        // Reached only for an accepted row, so "first" means the first one that passed the filter.
        if (bFirstOnly) break;
    }
    // ppTail ends at the null link that closes the list, or at ppList itself when the list is
    // empty, so both cases need just one assignment.
    PVOLUME_INFO *ppTail = ppList;
    while (*ppTail != nullptr) ppTail = &(*ppTail)->pNext;
    *ppTail = pNew;
    return 0;
}

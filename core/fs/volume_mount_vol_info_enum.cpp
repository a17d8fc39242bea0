/*
 * Lists the internal and EUNIT volumes: table rows are filtered by location, turned into volume
 * information and then sorted. Each way out sets the error code, which tells a failure from a null
 * list after success.
 */
#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"

extern "C" PVOLUME_INFO QVELVolumeMountVolInfoEnum(BOOL bFirstOnly, int flags) {
    unsigned int mask = QVEL_VOLUME_LOC_INTERNAL | QVEL_VOLUME_LOC_EUNIT;
    PVOLUME_TABLE_ROW pRows = nullptr;
    if (QVELVolumeTableEnum(&pRows, VOLUME_TABLE_FILTER{QVELVolumeTableKindFilter, &mask}) < 0) {
        QLOG_ERR("Fail to enum volume table");
        QLIBC_ERR(ERR_INVALID_VOLUME_TABLE_ENTRY);
        return nullptr;
    }
    PVOLUME_INFO pList = nullptr;
    int ret = QVELVolumeInfoListFromPaths(&pList, pRows, bFirstOnly, flags);
    // The rows are freed before ret is tested, so both outcomes release them.
    QVELVolumeTableListFree(pRows);
    if (ret < 0) {
        QLOG_ERR("Fail to get vol info list by vol tab list");
        QLIBC_ERR(ERR_VOLUME_NOT_FOUND);
        return nullptr;
    }
    pList = QVELVolumeInfoListSort(pList);
    QLIBC_ERR(ERR_SUCCESS);  // this enumeration reports a clean success
    return pList;
}

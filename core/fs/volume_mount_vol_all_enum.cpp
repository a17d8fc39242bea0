/*
 * Gathers volumes of the requested location kinds into one list. Internal and EUNIT volumes come
 * from QVELVolumeMountVolInfoEnum, then USB and eSATA rows of the volume table are added. A
 * failure in the second part is logged, and the list is still returned.
 */
#include "qvel/fs.h"
#include "qvel/support/log.hpp"

extern "C" PVOLUME_INFO QVELVolumeMountVolAllEnum(BOOL bFirstOnly, unsigned int kinds, int flags) {
    if (kinds == 0) kinds = QVEL_VOLUME_LOC_INTERNAL;
    PVOLUME_INFO pList = nullptr;
    if (kinds & (QVEL_VOLUME_LOC_INTERNAL | QVEL_VOLUME_LOC_EUNIT)) pList = QVELVolumeMountVolInfoEnum(bFirstOnly, flags);

    // The filter reads this mask through a pointer, so it must stay alive during the table
    // enumeration.
    unsigned int mask = kinds & (QVEL_VOLUME_LOC_USB | QVEL_VOLUME_LOC_ESATA);
    if (mask == 0) return pList;
    PVOLUME_TABLE_ROW pRows = nullptr;
    if (QVELVolumeTableEnum(&pRows, VOLUME_TABLE_FILTER{QVELVolumeTableKindFilter, &mask}) < 0) {
        QLOG_ERR("Fail to enum volume table");
        QLOG_ERR("Fail to enum external volume");
        return pList;
    }
    // Hidden and cluster volumes are an internal-volume matter: no flags here.
    if (QVELVolumeInfoListFromPaths(&pList, pRows, bFirstOnly, 0) < 0) {
        QLOG_ERR("Fail to get vol info list by vol tab list");
        QLOG_ERR("Fail to enum external volume");
    }
    QVELVolumeTableListFree(pRows);
    return pList;
}

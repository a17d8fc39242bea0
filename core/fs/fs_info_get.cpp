/*
 * Looks up a single mount point by passing FSInfoGetAll a list of one entry and unwrapping the
 * array it returns.
 */
#include <cstdlib>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"

extern "C" int QVELFSInfoGet(const char *szMountPoint, PFS_INFO *ppFSInfo) {
    if (szMountPoint == nullptr || ppFSInfo == nullptr) {
        QLOG_ERR("bad parameter");
        return -1;
    }
    *ppFSInfo = nullptr;
    PQLIBSZLIST pList = QLIBCSzListAlloc(0);
    if (pList == nullptr) return -1;
    if (QLIBCSzListPush(&pList, szMountPoint) < 0) {
        QLIBCSzListFree(pList);
        return -1;
    }
    PFS_INFO *rgpFSInfo = nullptr;
    int ret = FSInfoGetAll(pList, &rgpFSInfo);
    QLIBCSzListFree(pList);
    if (rgpFSInfo == nullptr) {
        QLOG_ERR("FSInfoGetAll(): rgpFSInfo is NULL");
        return ret;
    }
    *ppFSInfo = rgpFSInfo[0];
    // Only the array is freed, as the record now belongs to the caller. With ret 0 that record is
    // null.
    std::free(rgpFSInfo);
    return ret;
}

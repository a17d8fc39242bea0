/*
 * Tells whether the volume behind a path holds gluster data: 1 for yes, 0 for no, negative for
 * failure. The node's role is asked first; on a storage node the path is then reduced to its mount
 * point, which is searched for "@brick" entries.
 */
#include "qvel/cfs.h"
#include "qvel/conf.h"
#include "qvel/file.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"

extern "C" int QVELVolumeIsUsedByGlusterfs(const char *szPath) {
    if (szPath == nullptr) {
        QLOG_ERR("Bad Parameter.");
        return -1;
    }
    int storage = QVELGlusterIsStorageNode();
    if (storage < 0) {
        QLOG_ERR("Failed to check storage node of glusterservice.");
        return storage;
    }
    if (storage == 0) return 0;

    VOLUME_MOUNT_PATH mount;
    if (QVELVolumeSharePathParse(szPath, &mount) < 0) return -1;
    bool examined = mount.pathKind == QVEL_VOLUME_PATH_INTERNAL ||
                    (mount.pathKind == QVEL_VOLUME_PATH_X && QLIBCConfSupportDualHead());
    if (!examined) return 0;

    PQLIBSZLIST pList = QLIBCSzListAlloc(0);
    if (pList == nullptr) {
        QLOG_ERR("Failed to alloc list.");
        return -1;
    }
    // Only the count matters, so the list is freed before n is tested and the failure return needs
    // no cleanup.
    int n = QLIBCFileEnumDir(mount.szMountPath, "@brick", &pList, 0);
    QLIBCSzListFree(pList);
    if (n < 0) return n;
    return n > 0 ? 1 : 0;
}

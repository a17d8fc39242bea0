/*
 * Reads a volume's attribute number from an extended attribute on its mount path. When that gives
 * no value, the answer depends on whether the volume is mounted.
 */
#include <cerrno>
#include <cstdio>
#include <sys/xattr.h>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"

extern "C" int QVELVolumeAttributeGet(const char *szPath, int *pAttr) {
    if (szPath == nullptr || pAttr == nullptr) {
        QLOG_ERR("Bad Parameter.");
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    VOLUME_MOUNT_PATH mount;
    if (QVELVolumeSharePathParse(szPath, &mount) < 0) return -1;

    char szValue[1024] = {0};
    // One byte is held back so that the zeroed buffer stays terminated. An error or an empty value
    // goes on to the mount test below.
    ssize_t n = getxattr(mount.szMountPath, QVEL_VOLUME_ATTR_XATTR, szValue, sizeof(szValue) - 1);
    if (n >= 1) {
        szValue[n - 1] = '\0';  // the value carries its own terminator
        if (std::sscanf(szValue, "%d", pAttr) != 1) {
            QLOG_ERR("Failed to read formatted data from string, errno:[%d], szValue:[%s]", errno, szValue);
            return -1;
        }
        return 0;
    }
    // Without the attribute: a mounted volume is a plain visible one.
    PFS_INFO pFS = nullptr;
    int found = QVELFSInfoGet(mount.szMountPath, &pFS);
    // Freed before the test so that both outcomes release it; on failure it is still null.
    QVELFSInfoFree(pFS);
    if (found < 0) {
        QLOG_ERR("Fail to get file system information of [%s]", mount.szMountPath);
        return -1;
    }
    *pAttr = found == 1 ? 1 : 0;
    return 0;
}

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "boot_internal.hpp"
#include "qvel/boot.h"
#include "qvel/proc.h"

extern "C" int QVELBootDeviceMount(const char *szDevice, const char *szDir) {
    if (szDevice == nullptr || szDir == nullptr) return -1;
    if (QLIBCExecl("/bin/mkdir", "-p", szDir) != 0) {
        BOOT_LOG("failed to mkdir.");
        return -1;
    }
    // The mount point may lie in world-writable /tmp: mount only onto a real
    // directory of our own, never through a planted link or someone's directory.
    struct stat st;
    if (::lstat(szDir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        BOOT_LOG("%s is not a directory of our own", szDir);
        return -1;
    }
    auto mountFn = qvel::boot::MountCall();
    if (mountFn(szDevice, szDir, "ext2", MS_SILENT, nullptr) == 0) return 0;
    if (errno == EBUSY) return -1;
    if (mountFn(szDevice, szDir, "vfat", MS_SILENT, nullptr) == 0) return 0;
    if (errno == EBUSY) return -1;
    BOOT_LOG("failed to mount boot device %s %s (errno:%d)", szDevice, szDir, errno);
    return -1;
}

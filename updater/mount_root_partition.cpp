// UPDTMountRootPartition: the disks' system partition at /tmpRoot.
#include <cstring>
#include <string>

#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/analysis.h"
#include "updater/updater.h"

namespace {
// The match is on the device string alone, so the same disk recorded under another path counts as
// not mounted. A failed lookup also gives false, and the info is handed back on either outcome.
bool MountedThere(const char *device) {
    PFS_INFO info = nullptr;
    bool same = QVELFSInfoGet(UPDT_ROOT_MOUNT_DIR, &info) == 1 && info != nullptr &&
                std::strcmp(info->szDevice, device) == 0;
    QVELFSInfoFree(info);
    return same;
}
}  // namespace

// Gives 0 once the device is on the mount point, -1 for a null path or an exception, and otherwise
// the status of the shell command that failed.
extern "C" int UPDTMountRootPartition(const char *devPath) {
    if (devPath == nullptr) {
        QLOG_ERR("bad parameters");
        return -1;
    }
    try {
        std::string cmd = qvel::ShellFormat("/bin/mkdir -p %s > /dev/null 2>&1", UPDT_ROOT_MOUNT_DIR);
        if (int r = updt::RunShell(cmd.c_str()); r != 0) {
            QLOG_ERR("fail to make directory :%s", UPDT_ROOT_MOUNT_DIR);
            return r;
        }
        // This check lets a repeated call succeed without a second mount of the same device.
        if (MountedThere(devPath)) {
            QLOG_ERR("already mounted. dev=%s, path=%s", devPath, UPDT_ROOT_MOUNT_DIR);
            return 0;
        }
        cmd = qvel::ShellFormat("/bin/mount %s %s", devPath, UPDT_ROOT_MOUNT_DIR);
        if (int r = updt::RunShell(cmd.c_str()); r != 0) {
            QLOG_ERR("mount root partition failed. devPath=%s, path=%s", devPath, UPDT_ROOT_MOUNT_DIR);
            return r;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

// -d: the system on the disks against the patch, from the installer.
#include "qvel/disk.h"
#include "qvel/support/log.hpp"
#include "modes.hpp"
#include "updater/analysis.h"

namespace updt {
namespace {
constexpr const char *kRootMount = "/tmpRoot";

// Compares the system mounted at kRootMount with the patch under gszVolumePath; the root partition
// must be mounted before the call.
int CheckMountedSystem() {
    SYS_VERSION_INFO sysInfo {};
    PATCH_VERSION_INFO patchInfo {};
    int code = 0;
    // A disk without a readable system accepts any patch.
    if (UPDTGetSysVersion(kRootMount, &sysInfo, &code) != 0) return UPDT_EXIT_SUCCESS;
    // Cleared before each call so that a code left by the step before is not returned; a failure
    // that leaves 0 falls back to the step's own exit code.
    code = 0;
    if (UPDTGetPatchVersion(gszVolumePath, &patchInfo, &code) != 0)
        return code != 0 ? code : UPDT_EXIT_PATCH_VERSION;
    code = 0;
    if (UPDTCheckVersion(&sysInfo, &patchInfo, gIsNetworkInstall, 1, &code) != 0)
        return code != 0 ? code : UPDT_EXIT_NOT_NEWER;
    return UPDT_EXIT_SUCCESS;
}
}  // namespace

int RunDiskCheck(void) {
    if (!gIsNetworkInstall) {
        QLOG_ERR("Bad parameters: is network install: %d", gIsNetworkInstall);
        return UPDT_EXIT_BAD_OPTION;
    }
    int result;
    char device[32] = "";
    if (QVELDiskSysDevicePathGet(device, sizeof device) != 0 || UPDTMountRootPartition(device) != 0) {
        QLOG_ERR("fail to mount root partition at %s", kRootMount);
        result = UPDT_EXIT_MOUNT_ROOT;
    } else {
        result = CheckMountedSystem();
    }
    // Reached from both branches, so a failed mount is followed by an unmount too; its status is
    // dropped and the exit code stays as decided above.
    UPDTUnmount(kRootMount);
    return result;
}
}  // namespace updt

// The analysis of a patch against the running system (and, in a network
// install, against the system on the disks).
#include <cstring>

#include "analysis_internal.hpp"
#include "qvel/disk.h"
#include "qvel/support/log.hpp"
#include "updater/analysis.h"
#include "updater/updater.h"

namespace {
// Runs the checks in order and returns the exit code of the first that fails, or 0. The caller's
// record is cleared first, so its old content is lost even on failure.
int Analyze(int blNetworkInstall, PATCH_VERSION_INFO *pPatch) {
    int code = 0;
    *pPatch = PATCH_VERSION_INFO{};
    // The code set by the callee wins; the general one is used only when it left 0.
    if (UPDTGetPatchVersion(gszPatchDir, pPatch, &code) != 0) return code != 0 ? code : UPDT_EXIT_PATCH_VERSION;

    if (!UPDTCheckSystemPartitionSize(pPatch->extractsize)) {
        updt::analysis::SetExtraMessage(
            "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory "
            "default.");
        return UPDT_EXIT_NO_SPACE;
    }

    SYS_VERSION_INFO sys{};
    if (UPDTGetSysVersion("/", &sys, &code) != 0) return code != 0 ? code : UPDT_EXIT_SYS_VERSION;
    if (UPDTCheckVersion(&sys, pPatch, blNetworkInstall, 0, &code) != 0) return code;

    if (std::strncmp(sys.szUnique, pPatch->szUnique, 128) != 0) {
        QLOG_ERR("Org Unique = [%s], New Unique=[%s]", sys.szUnique, pPatch->szUnique);
        return UPDT_EXIT_UNIQUE_DIFFERS;
    }

    // The package size check applies only when the running system's build is 7277 or lower.
    if (sys.buildnumber <= 7277) {
        if (int r = updt::analysis::CheckPackageSize(*pPatch); r != 0) return r;
    }

    // The version check is repeated against the system on the disks, with 1 instead of 0 as its
    // fourth argument. The partition stays mounted on return; UPDTAnalyze unmounts it.
    if (blNetworkInstall) {
        char device[32] = "";
        if (QVELDiskSysDevicePathGet(device, sizeof(device)) != 0 || UPDTMountRootPartition(device) != 0) {
            QLOG_ERR("fail to mount root partition at %s", UPDT_ROOT_MOUNT_DIR);
            return UPDT_EXIT_MOUNT_ROOT;
        }
        SYS_VERSION_INFO onDisk{};
        // A disk without a readable system takes any patch.
        if (UPDTGetSysVersion(UPDT_ROOT_MOUNT_DIR, &onDisk, &code) != 0) return 0;
        if (UPDTCheckVersion(&onDisk, pPatch, blNetworkInstall, 1, &code) != 0) return code;
    }
    return 0;
}
}  // namespace

extern "C" int UPDTAnalyze(int blNetworkInstall, PATCH_VERSION_INFO *pPatch) {
    if (pPatch == nullptr) {
        QLOG_ERR("bad parameters");
        return UPDT_EXIT_PATCH_VERSION;
    }
    int result = Analyze(blNetworkInstall, pPatch);
    // Unmounting here covers every return of Analyze, including those that come before the mount.
    if (blNetworkInstall) UPDTUnmount(UPDT_ROOT_MOUNT_DIR);
    return result;
}

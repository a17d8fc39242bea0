// UPDTUpdateGrub: decides whether the factory partition needs the patch's
// loader and installs it with its manifest lines.
#include <cstdio>
#include <exception>
#include <string>

#include "factory_internal.hpp"
#include "qvel/disk.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"
#include "qvel/support/fresh_file.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/factory.h"
#include "updater/updater.h"

namespace updt::factory {
namespace {
// The version the partition holds, read under a short mount of its own.
// A partition without a version file takes the patch's, so that only the
// build rule can ask for an update in this run.
int InstalledVersion() {
    Boot1Mount mount;
    if (!mount.Mount()) {
        QLOG_ERR("Failed to mount factory partition");
        return kUnknownInstalled;
    }
    char path[128];
    std::snprintf(path, sizeof path, "%s/%s", kMountDir, kVersionFile);
    int version = kUnknownInstalled;
    bool readable = true;
    if (!FileExists(path)) {
        QLOG_ERR("GRUB version file %s does not exist", path);
        if (!FileExists(kVersionFile)) {
            QLOG_ERR("new GRUB version file does not exist");
            readable = false;
        } else {
            RunShell(qvel::ShellFormat("cp -af %s %s", kVersionFile, path).c_str());
        }
    }
    if (readable) {
        char value[32];
        if (QLIBCFileGetKeyValue(path, kVersionKey, value, sizeof value, 0) <= 0)
            QLOG_ERR("Failed to get old GRUB version");
        else
            version = LoaderVersion(value, kUnknownInstalled);
    }
    if (mount.Release() != 0) QLOG_ERR("Failed to unlock factory partition");
    return version;
}

int PatchVersion() {
    if (!FileExists(kVersionFile)) {
        QLOG_ERR("GRUB version file does not exist");
        return kUnknownPatch;
    }
    char value[32];
    if (QLIBCFileGetKeyValue(kVersionFile, kVersionKey, value, sizeof value, 0) <= 0) {
        QLOG_ERR("Failed to get build number");
        return kUnknownPatch;
    }
    return LoaderVersion(value, kUnknownPatch);
}

// The loader and its manifest lines onto the mounted partition: 1 or -1.
int InstallLoader(const LoaderLayout &layout) {
    char lines[64];
    std::snprintf(lines, sizeof lines, "/tmp/%s.boot1", kManifest);
    // The redirection below must land in a file of our own, never through a
    // link planted at the name.
    if (!qvel::CreateFreshFile(lines)) {
        QLOG_ERR("Failed to create %s [%m]", lines);
        return -1;
    }
    int rc = RunShell(qvel::ShellFormat("/bin/grep -i %s %s > /tmp/%s.boot1", layout.patchFile, kManifest,
                                        kManifest).c_str());
    if (rc != 0) {
        QLOG_ERR("Failed to get checksum, Error[%d]", rc);
        return -1;
    }
    if (layout.oldModel) {
        // The lines must name the file as it is called on the partition.
        rc = QLIBCFileReplaceSubStr(lines, kOldModelLoader, kGrubLoader);
        if (rc < 0) {
            QLOG_ERR("Failed to get checksum at replace step, Error[%d]", rc);
            return -1;
        }
    }
    RunShell(qvel::ShellFormat("/bin/mkdir -p %s/%s", kMountDir, layout.dir).c_str());
    std::string copy = layout.oldModel
                           ? qvel::ShellFormat("/bin/cp -af %s %s/%s/%s", kOldModelLoader, kMountDir, layout.dir,
                                               kGrubLoader)
                           : qvel::ShellFormat("/bin/cp -af %s %s/%s", layout.patchFile, kMountDir, layout.dir);
    rc = RunShell(copy.c_str());
    if (rc != 0) {
        QLOG_ERR("Failed to update GRUB, Error[%d]", rc);
        return -1;
    }
    rc = RunShell(
        qvel::ShellFormat("/bin/cp -af /tmp/%s.boot1 %s/%s%s", kManifest, kMountDir, layout.dir, kManifest).c_str());
    if (rc != 0) {
        QLOG_ERR("Failed to update checksum, Error[%d]", rc);
        return -1;
    }
    // The patch's "GRUB_VER" follows only once the loader verified
    // (UPDTUpdateFactoryPartition), so a failed check is never taken for a
    // current loader on the next try.
    return 1;
}

int UpdateGrub() {
    LoaderLayout layout = PlatformLayout(UPDTIsEfiPlatform() == TRUE);
    const bool haveLoader = FileExists(layout.patchFile);
    if (!haveLoader) QLOG_ERR("GRUB upgrade needed file %s does not exist", layout.patchFile);
    // Without the loader file only the build rule may ask for an update.
    const int platformThreshold = layout.threshold;

    char hw[32] = "";
    if (QVELHwVersionGet(hw, sizeof hw) != 0) {
        QLOG_ERR("Failed to get HW version");
        return 0;
    }
    if (IsOldModel(hw)) layout = OldModelLayout(layout);

    char buildText[1024];
    std::optional<long> build;
    if (QLIBCFileGetKeyValue(kSystemVersion, "buildnumber", buildText, sizeof buildText, 0) > 0)
        build = ParseDecimal(buildText);
    if (!build) {
        QLOG_ERR("Failed to get build number");
        return 0;
    }

    const int installed = haveLoader ? InstalledVersion() : platformThreshold;
    const int patch = PatchVersion();

    Boot1Mount mount;
    if (!mount.Mount()) {
        QLOG_ERR("Failed to mount factory partition");
        return -1;
    }
    int result = 0;
    if (NeedsUpdate(*build, layout.threshold, installed, patch)) result = InstallLoader(layout);
    if (mount.Release() != 0) {
        QLOG_ERR("Failed to unlock boot partition");
        return -1;
    }
    return result;
}
}  // namespace
}  // namespace updt::factory

extern "C" int UPDTUpdateGrub(void) {
    try {
        return updt::factory::UpdateGrub();
    } catch (const std::exception &) {
        QLOG_ERR("out of memory");
        return -1;
    }
}

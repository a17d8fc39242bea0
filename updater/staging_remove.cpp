// UPDTRemoveStagedFiles and the removal of an earlier run's leftovers.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "staging_internal.hpp"
#include "updater/staging.h"
#include "updater/updater.h"

namespace updt::staging {
namespace {
void RemoveFile(const std::string &path) {
    if (Exists(path) && unlink(path.c_str()) != 0) QLOG_ERR("unlink %s fail [%m]", path.c_str());
}

void RemoveFolder(const std::string &path) {
    if (Exists(path) && !RemoveTree(path)) QLOG_ERR("remove %s fail [%m]", path.c_str());
}

// The patch's root archive is never deleted: what this run moved out of the
// patch goes back there. Should that fail, the archive stays on the volume.
void PutArchiveBack(const std::string &tarGz) {
    const std::string cmd = qvel::ShellFormat("/bin/mv -f %s %s/hda1.tgz", tarGz, gszPatchDir);
    if (UPDTExecute(cmd.c_str()) == 0) {
        NoteArchiveMoved(false);
        QLOG_ERR("moved %s back to %s/%s", tarGz.c_str(), gszPatchDir, kPatchArchive);
        return;
    }
    QLOG_ERR("fail to move %s back to %s, kept on the volume", tarGz.c_str(), gszPatchDir);
}
}  // namespace

void RemoveLeftovers() {
    // Only what a new staging replaces: without a new archive an old one
    // may be the only copy of this patch's archive from an interrupted run.
    if (Exists(InPatch(kPatchArchive))) {
        RemoveFile(OnVolume(kTar));
        RemoveFile(OnVolume(kTarGz));
    }
    if (Exists(InPatch(kPackages))) RemoveFolder(OnVolume(kStagedPackages));
}
}  // namespace updt::staging

extern "C" void UPDTRemoveStagedFiles(void) {
    using namespace updt::staging;
    try {
        RemoveFile(OnVolume(kTar));
        const std::string tarGz = OnVolume(kTarGz);
        if (ArchiveMoved() && Exists(tarGz))
            PutArchiveBack(tarGz);
        else
            RemoveFile(tarGz);
        RemoveFolder(OnVolume(kStagedPackages));
        RemoveFile(OnVolume(kStagedIndexDb));
        RemoveFile(OnVolume(kStagedImage));
        RemoveFolder(OnVolume(kSasTool));
    } catch (...) {
        QLOG_ERR("fail to remove the staged files: out of memory");
    }
}

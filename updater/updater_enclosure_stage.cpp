// The enclosure firmware stage of the full upgrade: every SAS expansion
// enclosure brought to the patch's expander firmware, then the tag file.
#include <string>

#include "closing_internal.hpp"
#include "qvel/conf.h"
#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "updater/closing.h"

namespace updt {
namespace {
constexpr const char *kFwFolder = "qvel_sas_exp_fw";
constexpr const char *kSgVpd = "/usr/qvel/sbin/sg_vpd";
constexpr const char *kTag = "qvel_exp_fw_updated";

// Every failure of the stage goes through here, so each one asks for a rollback and returns the
// same exit code.
int Fail(UPDT_RUN_STATE &run) {
    run.failRollsBack = 1;
    return UPDT_EXIT_ENCLOSURE_FW;
}
}  // namespace

const EnclosureFirmwareOps &SystemEnclosureFirmwareOps() {
    // The stage reaches the firmware library only through these two functions, so a caller can
    // pass RunEnclosureFirmwareStage others. The table is built once, on first use.
    static const EnclosureFirmwareOps ops{
        [](const char *fwDir) { return QVELEnclosureFirmwareAutoUpdateAll(fwDir); },
        [](int *failCount) {
            ENC_FW_UPDATE_INFO *list = nullptr;
            if (QVELEnclosureFirmUpdateFailListFullGetFromCache(&list) != 0) return -1;
            // The cached list is counted and then freed here; the caller gets only the number.
            // When the list cannot be read, failCount is left untouched.
            int count = 0;
            for (const ENC_FW_UPDATE_INFO *p = list; p != nullptr; p = p->pNext) ++count;
            QVELEnclosureFWUpdateInfoFree(list);
            *failCount = count;
            return 0;
        }};
    return ops;
}

int RunEnclosureFirmwareStage(UPDT_RUN_STATE &run, const EnclosureFirmwareOps &ops) {
    if (!ops.autoUpdateAll || !ops.failListCount) {
        QLOG_ERR("The enclosure firmware update is not available");
        return Fail(run);
    }
    const std::string fwDir = std::string(gszPatchDir) + "/" + kFwFolder;
    // A tool that is already present is kept; the patch's copy only fills the gap.
    if (!QLIBCFileExist(kSgVpd)) {
        const std::string src = fwDir + "/sg_vpd";
        if (QLIBCExecl("/bin/cp", "-f", src.c_str(), kSgVpd) != 0) {
            QLOG_ERR("Failed to copy %s to %s", src.c_str(), kSgVpd);
            return Fail(run);
        }
    }
    if (ops.autoUpdateAll(fwDir.c_str()) != 0) {
        QLOG_ERR("Internal function error when updating enclosure's firmware");
        return Fail(run);
    }
    // A return of 0 from the update is not enough: one enclosure on the fail list also fails the
    // stage.
    int failed = 0;
    if (ops.failListCount(&failed) != 0) {
        QLOG_ERR("Failed to get list of update failed expansions");
        return Fail(run);
    }
    if (failed > 0) {
        QLOG_ERR("List of update failed expansions is found");
        return Fail(run);
    }
    // The tag is created last, so it appears only after an update without listed failures. If it
    // cannot be created, the stage fails although the update itself went through.
    const std::string tag = std::string(gszVolumePath) + "/" + kTag;
    QLOG_ERR("Create a file tag: %s", tag.c_str());
    if (QLIBCFileTouch(tag.c_str()) != 0) {
        QLOG_ERR("Fail to touch file for indicating firmware has been updated");
        return Fail(run);
    }
    return 0;
}
}  // namespace updt

extern "C" int UPDTEnclosureFirmwareStage(UPDT_RUN_STATE *run) {
    if (run == nullptr) return UPDT_EXIT_ENCLOSURE_FW;
    // Without SAS support, or in a small update, the stage succeeds without doing anything, and no
    // tag is written.
    if (!QLIBCConfSupportSas() || run->optSmallUpdate) return 0;
    // Building the paths can throw, and no exception may leave this C interface. The handler sets
    // the same rollback flag and code as Fail.
    try {
        return updt::RunEnclosureFirmwareStage(*run, updt::SystemEnclosureFirmwareOps());
    } catch (...) {
        QLOG_ERR("enclosure firmware stage failed: out of memory");
        run->failRollsBack = 1;
        return UPDT_EXIT_ENCLOSURE_FW;
    }
}

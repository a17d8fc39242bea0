// The copy phase of the full upgrade (stage 'C'): the recovery copy on the
// disks, the staging on the volume, or in small and group updates only the
// refresh of the SAS tool.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qvel/conf.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "updater/closing.h"
#include "updater/progress.h"
#include "updater/recovery.h"
#include "updater/staging.h"

namespace {
constexpr const char *kSasTool = "sas_fw_upgrade_tool";

int Fail(UPDT_RUN_STATE *run, int code) {
    run->stage = UPDT_STAGE_COPY;
    run->failRollsBack = 1;
    return code;
}

int CopyPhase(UPDT_RUN_STATE *run) {
    run->stage = UPDT_STAGE_COPY;
    UPDTSetProgress(UPDT_STAGE_COPY, 0);
    if (gIsGroupUpdate) {
        if (run->optSmallUpdate) UPDTRefreshSasTool();
    } else {
        if ((run->optRecoverCopy || !run->optSmallUpdate) && !QLIBCConfIsDockelle()) {
            if (UPDTCopyRecoveryPatch() != 0 && QLIBCConfSupportDualHead()) {
                QLOG_ERR("Failed to backup image");
                return Fail(run, UPDT_EXIT_RECOVERY_COPY);
            }
        }
        if (!run->optSmallUpdate) {
            if (UPDTStageSystemArchive(&run->patchInfo, run->optDecompress) < 0) {
                QLOG_ERR("Fail to move/extract hda1 and packages!!");
                return Fail(run, UPDT_EXIT_STAGING);
            }
        } else {
            UPDTRefreshSasTool();
        }
    }
    UPDTSetProgress(UPDT_STAGE_COPY, 100);
    return 0;
}
}  // namespace

extern "C" int UPDTCopyPhase(UPDT_RUN_STATE *run) {
    if (run == nullptr) return UPDT_EXIT_STAGING;
    return CopyPhase(run);
}

extern "C" void UPDTRefreshSasTool(void) {
    try {
        const std::string tool = std::string(gszPatchDir) + "/" + kSasTool;
        if (access(tool.c_str(), X_OK) != 0) return;
        const std::string onVolume = std::string(gszVolumePath) + "/" + kSasTool;
        struct stat st {};
        if (lstat(onVolume.c_str(), &st) == 0 && QLIBCExecl("/bin/rm", "-rf", onVolume.c_str()) != 0)
            QLOG_ERR("remove %s fail [%m]", onVolume.c_str());
        const std::string cmd =
            qvel::ShellFormat("/bin/cp -rf %s/sas_fw_upgrade_tool %s/sas_fw_upgrade_tool", gszPatchDir, gszVolumePath);
        if (UPDTExecute(cmd.c_str()) != 0) QLOG_ERR("%s fail.", cmd.c_str());
    } catch (...) {
        QLOG_ERR("fail to refresh %s: out of memory", kSasTool);
    }
}

// Nothing to do after the copy phase on these models; the run only calls it.
extern "C" int UPDTPostAction(void) { return 0; }

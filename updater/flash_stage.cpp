// UPDTFlashStage: the beginning of the stage (stray archives, working
// tables, patch directory, boot-loader check), then the image sequence of
// the platform.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "flash_stage.hpp"
#include "qvel/support/log.hpp"
#include "qvel/support/log_func.hpp"
#include "qvel/support/shell.hpp"
#include "updater/bios.h"
#include "updater/boot_image.h"
#include "updater/factory.h"
#include "updater/flash.h"
#include "updater/progress.h"

namespace {
// Network-tool archives that older systems left on the second boot partition.
constexpr const char *kStrayArchives[] = {"i211Tools.tgz", "i211-tools.txz", "realtek-r8168-pg-tools.txz"};

void CopyTemplate(PATCH_INFO *table, int *count) {
    std::copy(std::begin(gBootPatchTemplate), std::end(gBootPatchTemplate), table);
    *count = UPDT_PATCH_TABLE_ROWS;
}
}  // namespace

// The patch's boot-loader check script. What the script decides is its own
// business; only a shell that cannot be started fails the step.
static int QVELRedBootUpdCheckAndApply(bool groupUpdate) {
    if (access(UPDT_UBOOT_CHECK_SCRIPT, F_OK) != 0) {
        QLOG_FUNC_ERR("Skip bootloader update, no %s exists", UPDT_UBOOT_CHECK_SCRIPT);
        return 0;
    }
    std::string cmd = qvel::ShellFormat(groupUpdate ? "/bin/sh %s -g" : "/bin/sh %s", UPDT_UBOOT_CHECK_SCRIPT);
    if (std::system(cmd.c_str()) == -1) {
        syslog(LOG_ERR, "%s(%d):Execute %s Error", __func__, __LINE__, cmd.c_str());
        return -1;
    }
    return 0;
}

namespace updt {
const FlashStageOps &SystemFlashStageOps() {
    static const FlashStageOps ops = {
        .setProgress = [](char stage, int value) { UPDTSetProgress(stage, value); },
        .updateFactoryPartition = [](int *stop) { return UPDTUpdateFactoryPartition(stop); },
        .upgradeBios = [] { return UPDTUpgradeBios(); },
    };
    return ops;
}

int RunFlashStage(UPDT_RUN_STATE &run, const FlashStageOps &ops) {
    QLOG_ERR("==== Start flash update ====");
    QLOG_ERR("This is X86 platform");
    run.stage = UPDT_STAGE_ANALYZE;
    run.failRollsBack = 0;

    if (run.hasBootPartitions) {
        for (const char *name : kStrayArchives) {
            if (UPDTRemoveBootFile(name) < 0) return UPDT_EXIT_FLASH;
        }
        CopyTemplate(gBootPatchTable, &gBootPatchCount);
        QLOG_ERR("The QvelBoot partitions exist.");
    } else if (gIsEmmcBoot) {
        CopyTemplate(gEmmcPatchTable, &gEmmcPatchCount);
        QLOG_ERR("The Emmc exist.");
    }

    if (int code = UPDTOpenStartDir(&run)) return code;
    if (int code = UPDTEnterPatchDir(&run)) return code;

    ops.setProgress(UPDT_STAGE_ANALYZE, 10);
    ops.setProgress(UPDT_STAGE_FLASH, 0);
    run.stage = UPDT_STAGE_FLASH;

    if (QVELRedBootUpdCheckAndApply(gIsGroupUpdate != 0) != 0) {
        QLOG_ERR("fail to check if the uboot update is needed");
        return UPDT_EXIT_PATCH_SET;
    }

    int code = 0;
    if (run.hasBootPartitions) code = RunBootPartitionSequence(run, ops);
    else if (gIsEmmcBoot) code = RunEmmcSequence(run, ops);
    if (code != 0) return code;

    QLOG_ERR("==== Finish flash update ====");
    run.stage = UPDT_STAGE_FLASH;
    run.rollback = 1;
    return 0;
}
}  // namespace updt

extern "C" int UPDTFlashStage(UPDT_RUN_STATE *run) {
    if (run == nullptr) {
        QLOG_ERR("bad parameters");
        return UPDT_EXIT_FLASH;
    }
    try {
        return updt::RunFlashStage(*run, updt::SystemFlashStageOps());
    } catch (...) {
        // Out of memory: the sequences have unmounted on the way out; what
        // was written is not known, so nothing is claimed and nothing restored.
        QLOG_ERR("flash stage failed: out of memory");
        return UPDT_EXIT_FLASH;
    }
}

/*
 * Ends an upgrade run, after a failure or a success. A failed run first restores the second boot
 * partition if its plan asks for that, then removes the backup folder, returns to the start
 * directory, and last logs the failure and records the negated code as progress. The restore must
 * come before the removal, since it copies out of the backup folder. A successful run has no
 * restore and joins the failure's closing steps only when the start directory cannot be reached.
 */
#include "failure_exit.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qvel/error.h"
#include "qvel/boot.h"
#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "updater/boot_image.h"
#include "updater/closing.h"
#include "updater/progress.h"
#include "updater/staging.h"

namespace updt {
namespace {
constexpr const char *kVersionFile = "/etc.defaults/VERSION";
constexpr const char *kResetBuild = "7135";

bool ReadBuildNumber(std::string &build) {
    char buf[16] = "";
    if (QLIBCFileGetKeyValue(kVersionFile, "buildnumber", buf, sizeof buf, 0) <= 0) {
        QLOG_ERR_LAST("Failed to get build number ");
        build.clear();
        return false;
    }
    build = buf;
    return true;
}

// Returns to the start directory and closes its descriptor; false when the
// return failed.
bool ReturnToStartDir(UPDT_RUN_STATE &run, const FailureExitOps &ops) {
    if (run.startDirFd < 0) return true;
    bool ok = ops.returnToDir(run.startDirFd) == 0;
    close(run.startDirFd);
    // Marks the descriptor as spent, so a second call returns true at once instead of closing a
    // number that may belong to another file by then.
    run.startDirFd = -1;
    return ok;
}

// Steps 4 to 7 of the failure exit.
int FinishFailure(UPDT_RUN_STATE &run, int code, const FailureExitOps &ops) {
    std::string build;
    // The result can be ignored: ReadBuildNumber clears the text on failure, and an empty text
    // does not match kResetBuild.
    ops.readBuildNumber(build);
    if (build == kResetBuild) {
        QLOG_ERR("Start reset reason for v.%s ", build.c_str());
        ops.resetUpgradeReason();
    } else {
        QLOG_ERR("No need to reset reason for v.%s ", build.c_str());
    }
    char text[64];
    std::snprintf(text, sizeof text, "Failed to accomplish the update! (errno = %d)", code);
    QLOG_ERR("%s", text);
    ops.writeUpdateLog(text);
    // The sign tells failure from success: code 66 is recorded as -66, while RunSuccessExit
    // records 0.
    ops.setProgress(static_cast<char>(run.stage), -code);
    return code;
}
}  // namespace

const FailureExitOps &SystemFailureExitOps() {
    // Built once, on the first call. The lambdas read gBootPatchTable and gBootPatchCount when
    // they run, so the table may still change after that.
    static const FailureExitOps ops = {
        .mountBoot2 = [] { return QVELBoot2Mount(); },
        .restoreBootImages = [] { return UPDTRestoreBootImages(gBootPatchTable, gBootPatchCount); },
        .umountBoot2 = [] { return QVELBoot2Umount(); },
        .removeStagedFiles = [] { UPDTRemoveStagedFiles(); },
        .removeTree = [](const std::string &path) { return QLIBCExecl("/bin/rm", "-rf", path.c_str(), nullptr); },
        .returnToDir = [](int fd) { return fchdir(fd); },
        .readBuildNumber = ReadBuildNumber,
        .resetUpgradeReason = [] { UPDTResetUpgradeReason(); },
        .writeUpdateLog = [](const char *text) { UPDTWriteUpdateLog(text); },
        .setProgress = [](char stage, int value) { UPDTSetProgress(stage, value); },
    };
    return ops;
}

// The two answers differ on purpose: with all three arguments true nothing is restored, as a group
// update makes no backup of the boot images, yet the backup folder is still removed.
RollbackPlan PlanRollback(bool failRollsBack, bool rollbackSwitch, bool groupUpdate) {
    return RollbackPlan{
        .restoreBootPartition = failRollsBack && rollbackSwitch && !groupUpdate,
        .removeBackupFolder = failRollsBack,
    };
}

std::string BackupFolderPath() { return std::string(gszVolumePath) + "/" + UPDT_BACKUP_FOLDER; }

void RemoveBackupFolder(const FailureExitOps &ops) {
    std::string path = BackupFolderPath();
    int ret = ops.removeTree(path);
    if (ret != 0) QLOG_ERR("fail to remove %s [%d]", path.c_str(), ret);
}

int RunFailureExit(UPDT_RUN_STATE &run, int code, const FailureExitOps &ops) {
    RollbackPlan plan = PlanRollback(run.failRollsBack != 0, run.rollback != 0, gIsGroupUpdate != 0);
    bool removeBackup = plan.removeBackupFolder;
    if (plan.restoreBootPartition) {
        if (ops.mountBoot2() != 0) {
            QLOG_ERR("fail to rollback flash (mount)");
            // Nothing was restored: keep the backup and the staged files.
            removeBackup = false;
        } else {
            if (ops.restoreBootImages() != 0) {
                QLOG_ERR("fail to rollback flash (restore)");
                // The backup folder holds the only copy of the old boot images.
                removeBackup = false;
                QLOG_ERR("keep %s: it holds the old boot images", BackupFolderPath().c_str());
            }
            if (ops.umountBoot2() != 0) QLOG_ERR("fail to rollback flash (unmount)");
            // Also runs after a failed restore or unmount; only a failed mount skips it.
            ops.removeStagedFiles();
        }
    }
    if (removeBackup) RemoveBackupFolder(ops);
    // A failed return replaces the code the run came with, so the log, the progress record and the
    // exit code all show UPDT_EXIT_RESTORE_CWD.
    if (!ReturnToStartDir(run, ops)) code = UPDT_EXIT_RESTORE_CWD;
    return FinishFailure(run, code, ops);
}

int RunSuccessExit(UPDT_RUN_STATE &run, const FailureExitOps &ops) {
    // The backup goes first, so a failed return to the start directory below can no longer lead to
    // a restore; a removal that fails is logged and does not change the result.
    RemoveBackupFolder(ops);
    if (!ReturnToStartDir(run, ops)) return FinishFailure(run, UPDT_EXIT_RESTORE_CWD, ops);
    ops.setProgress(static_cast<char>(run.stage), 0);
    return UPDT_EXIT_SUCCESS;
}
}  // namespace updt

// The failure exit of the full upgrade, and the success exit that shares its
// closing steps. The outside effects go through FailureExitOps so that the
// decisions can be tested without boot partitions.
#pragma once
#include <functional>
#include <string>

#include "updater/updater.h"

namespace updt {
struct FailureExitOps {
    std::function<int()> mountBoot2;          // QVELBoot2Mount
    std::function<int()> restoreBootImages;   // UPDTRestoreBootImages on gBootPatchTable
    std::function<int()> umountBoot2;         // QVELBoot2Umount
    std::function<void()> removeStagedFiles;  // UPDTRemoveStagedFiles
    std::function<int(const std::string &)> removeTree; // "/bin/rm -rf <path>", its exit code
    std::function<int(int fd)> returnToDir;   // fchdir: 0 or -1
    // "buildnumber" of "/etc.defaults/VERSION"; false when it cannot be read.
    std::function<bool(std::string &build)> readBuildNumber;
    std::function<void()> resetUpgradeReason; // UPDTResetUpgradeReason
    std::function<void(const char *)> writeUpdateLog;
    std::function<void(char stage, int value)> setProgress;
};

// The real operations.
const FailureExitOps &SystemFailureExitOps();

// What the failure exit does about the boot partition and the backup folder
// before its closing steps.
struct RollbackPlan {
    bool restoreBootPartition; // mount, restore, unmount, remove the staged files
    bool removeBackupFolder;   // unless the rollback's mount fails
};
RollbackPlan PlanRollback(bool failRollsBack, bool rollbackSwitch, bool groupUpdate);

// The path of the backup folder on the volume.
std::string BackupFolderPath();
// Removes the backup folder; failures are logged.
void RemoveBackupFolder(const FailureExitOps &ops);

// Runs every step of the failure exit for `code` and returns the exit code
// (2 when the start directory cannot be restored).
int RunFailureExit(UPDT_RUN_STATE &run, int code, const FailureExitOps &ops);
// The success exit: removes the backup folder, returns to the start
// directory and writes the finished record; 0, or the failure exit's closing
// steps with code 2.
int RunSuccessExit(UPDT_RUN_STATE &run, const FailureExitOps &ops);
}  // namespace updt

// The image sequences of the flash stage: the second boot partition with
// backup, up to five install-and-verify rounds, factory partition and BIOS;
// or the eMMC boot partition, once, restoring in place on failure.
#include <unistd.h>

#include <cstring>
#include <string>

#include "boot_images_internal.hpp"
#include "flash_stage.hpp"
#include "qvel/boot.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/boot_image.h"
#include "updater/flash.h"

namespace updt {
namespace {
constexpr int kRounds = 5;
constexpr unsigned kSettleSeconds = 5;
constexpr const char *kEmmcDevice = "/dev/sda4";

// The second boot partition while this stage holds it (and the boot lock);
// whatever way the sequence leaves, it is unmounted exactly once.
class Boot2Hold {
public:
    bool Mount() {
        mounted_ = QVELBoot2Mount() == 0;
        return mounted_;
    }
    int Unmount() {
        if (!mounted_) return 0;
        mounted_ = false;
        return QVELBoot2Umount();
    }
    ~Boot2Hold() { Unmount(); }

private:
    bool mounted_ = false;
};

int RollingBack(UPDT_RUN_STATE &run, int code) {
    run.failRollsBack = 1;
    run.rollback = 1;
    return code;
}

// Install and verify, up to five rounds; the partition is mounted on entry
// and on a 0 return.
int InstallAndVerify(UPDT_RUN_STATE &run, const FlashStageOps &ops, Boot2Hold &boot2) {
    for (int round = 0; round < kRounds; ++round) {
        if (UPDTInstallBootImages(gBootPatchTable, gBootPatchCount, run.optSmallUpdate) != 0) {
            QLOG_ERR("failed to install images");
            if (!gIsGroupUpdate) UPDTRestoreBootImages(gBootPatchTable, gBootPatchCount);
            boot2.Unmount();
            return UPDT_EXIT_NO_SPACE;
        }
        ops.setProgress(UPDT_STAGE_FLASH, 60);
        if (run.optSmallUpdate) return 0;

        // Read back what reached the device, not what the page cache holds.
        boot2.Unmount();
        sleep(kSettleSeconds);
        if (!boot2.Mount()) {
            QLOG_ERR("fail to unlock boot partition");
            return UPDT_EXIT_FLASH;
        }
        if (QVELBootVerifyPatch(boot::kMountDir) == 0) return 0;

        QLOG_ERR("failed to verify images, retry %d", round);
        if (gIsGroupUpdate) {
            boot2.Unmount();
            return UPDT_EXIT_FLASH;
        }
    }
    boot2.Unmount();
    return RollingBack(run, UPDT_EXIT_FLASH);
}
}  // namespace

int RunBootPartitionSequence(UPDT_RUN_STATE &run, const FlashStageOps &ops) {
    Boot2Hold boot2;
    if (!boot2.Mount()) {
        QLOG_ERR("fail to unlock boot partition");
        return UPDT_EXIT_FLASH;
    }
    ops.setProgress(UPDT_STAGE_FLASH, 10);
    if (QVELBootInitPatch(gBootPatchTable, gBootPatchCount) != 0) {
        QLOG_ERR("fail to initialize patch info");
        return UPDT_EXIT_PATCH_SET;
    }
    ops.setProgress(UPDT_STAGE_FLASH, 30);
    if (!gIsGroupUpdate && UPDTBackupBootImages(gBootPatchTable, gBootPatchCount) != 0) {
        QLOG_ERR("failed to backup images");
        return UPDT_EXIT_BACKUP;
    }
    ops.setProgress(UPDT_STAGE_FLASH, 40);
    if (int code = InstallAndVerify(run, ops, boot2)) return code;

    ops.setProgress(UPDT_STAGE_FLASH, 70);
    if (boot2.Unmount() != 0) QLOG_ERR("fail to lock boot partition");

    ops.setProgress(UPDT_STAGE_FLASH, 80);
    int stop = 0;
    int code = ops.updateFactoryPartition(&stop);
    if (stop) {
        // A group update whose factory verification failed: no rollback,
        // the backup folder stays.
        run.failRollsBack = 0;
        return code != 0 ? code : UPDT_EXIT_FLASH;
    }
    if (code != 0) {
        QLOG_ERR("fail to upgrade factory partition");
        return RollingBack(run, UPDT_EXIT_FLASH);
    }

    if (gIsGroupUpdate && access(UPDT_REFRESH_BOOT1_TAG, F_OK) == 0 && UPDTRefreshFirstBootPartition() != 0)
        return RollingBack(run, UPDT_EXIT_FLASH);

    int bios = ops.upgradeBios();
    if (bios < 0) {
        QLOG_ERR("fail to upgrade BIOS");
        return RollingBack(run, UPDT_EXIT_FLASH);
    }
    if (bios == 1) {
        ops.setProgress(UPDT_STAGE_FLASH, 90);
        sleep(kSettleSeconds);
    }
    ops.setProgress(UPDT_STAGE_FLASH, 100);
    return 0;
}

namespace {
bool EmmcMountedThere() {
    PFS_INFO info = nullptr;
    bool same = QVELFSInfoGet(boot::kMountDir, &info) == 1 && info != nullptr &&
                std::strcmp(info->szDevice, kEmmcDevice) == 0;
    QVELFSInfoFree(info);
    return same;
}

void MountEmmc() {
    std::string cmd = qvel::ShellFormat("/bin/mkdir -p %s > /dev/null 2>&1", boot::kMountDir);
    if (RunShell(cmd.c_str()) != 0) QLOG_ERR("Fail to make directory [%s]", boot::kMountDir);
    if (EmmcMountedThere()) {
        QLOG_ERR("root [%s] is already mounted on [%s]", kEmmcDevice, boot::kMountDir);
        return;
    }
    // The option string is empty: no word for it on the line.
    cmd = qvel::ShellFormat("/bin/mount %s %s", kEmmcDevice, boot::kMountDir);
    if (RunShell(cmd.c_str()) != 0) QLOG_ERR("Fail to mount volume [%s] on [%s]", kEmmcDevice, boot::kMountDir);
}

// Restores in place after a failed install or verification. A group update
// made no backup: restoring would only delete the boot files, so it keeps
// what the install wrote.
int EmmcFailure(bool restore, int code) {
    if (restore && !gIsGroupUpdate) UPDTRestoreBootImages(gEmmcPatchTable, gEmmcPatchCount);
    UPDTUnmount(boot::kMountDir);
    return code;
}
}  // namespace

int RunEmmcSequence(UPDT_RUN_STATE &run, const FlashStageOps &ops) {
    MountEmmc();
    ops.setProgress(UPDT_STAGE_FLASH, 10);
    if (QVELBootInitPatch(gEmmcPatchTable, gEmmcPatchCount) < 0) {
        QLOG_ERR("Fail to initialize patch info");
        return EmmcFailure(false, UPDT_EXIT_PATCH_SET);
    }
    ops.setProgress(UPDT_STAGE_FLASH, 20);
    if (!gIsGroupUpdate && UPDTBackupBootImages(gEmmcPatchTable, gEmmcPatchCount) < 0) {
        QLOG_ERR("failed to backup images");
        return EmmcFailure(false, UPDT_EXIT_BACKUP);
    }
    ops.setProgress(UPDT_STAGE_FLASH, 30);
    if (UPDTInstallBootImages(gEmmcPatchTable, gEmmcPatchCount, run.optSmallUpdate) != 0) {
        QLOG_ERR("failed to install images");
        return EmmcFailure(true, UPDT_EXIT_NO_SPACE);
    }
    ops.setProgress(UPDT_STAGE_FLASH, 40);
    if (QVELBootVerifyPatch(boot::kMountDir) != 0) {
        QLOG_ERR("failed to verify images");
        return EmmcFailure(true, UPDT_EXIT_FLASH);
    }
    ops.setProgress(UPDT_STAGE_FLASH, 50);
    UPDTUnmount(boot::kMountDir);
    return 0;
}
}  // namespace updt

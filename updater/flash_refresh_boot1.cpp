// UPDTRefreshFirstBootPartition: in a group update that asks for it, the
// first boot partition gets the patch's kernel, initial root image and loader
// configuration too.
#include <string>

#include "qvel/boot.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "updater/flash.h"
#include "updater/updater.h"

namespace {
constexpr int kTries = 5;
// The default preparations less the change to "/", so that the bare patch
// names resolve in the patch directory.
constexpr SPAWN_FLAGS kCopyFlags = SPAWN_DEFAULT & ~SPAWN_CHDIR_ROOT;

struct Copy {
    const char *name;   // in the patch directory
    std::string target; // on the mounted partition
};

// One try with the partition mounted; true when all three files were copied.
bool CopyAll(const Copy (&copies)[3]) {
    for (const Copy &c : copies) {
        if (QLIBCProcExecl("/bin/cp", kCopyFlags, "-af", c.name, c.target.c_str(), nullptr) != 0) {
            QLOG_ERR("Failed to update %s on qvelboot1", c.name);
            return false;
        }
    }
    return true;
}

int Refresh() {
    const bool efi = UPDTIsEfiPlatform();
    const char *confDir = efi ? "EFI/boot/" : "boot/grub/";
    const char *confName = efi ? "QvelBootLoader.conf" : "grub.conf";
    const std::string mnt = QVEL_BOOT_MOUNT_DIR;
    const Copy copies[3] = {
        {"rd.gz", mnt + "/rd.gz"},
        {"zImage", mnt + "/zImage"},
        {confName, mnt + "/" + confDir + confName},
    };
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (QVELBoot1Mount() != 0) {
            QLOG_ERR("Failed to mount factory partition");
        } else {
            bool copied = false;
            try {
                copied = CopyAll(copies);
            } catch (...) {
                QVELBoot1Umount();
                throw;
            }
            if (QVELBoot1Umount() != 0) QLOG_ERR("Failed to unlock factory partition");
            if (copied) return 0;
        }
        QLOG(LOG_INFO, "failed to specially update factory partition, retry %d", attempt);
    }
    QLOG_ERR("fail to specially upgrade factory partition");
    return UPDT_EXIT_FLASH;
}
}  // namespace

extern "C" int UPDTRefreshFirstBootPartition(void) {
    try {
        return Refresh();
    } catch (...) {
        QLOG_ERR("fail to specially upgrade factory partition");
        return UPDT_EXIT_FLASH;
    }
}

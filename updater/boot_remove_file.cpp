// UPDTRemoveBootFile: one stray file off the second boot partition, which
// this function mounts (and so locks) itself.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "boot_images_internal.hpp"
#include "qvel/boot.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "updater/boot_image.h"

namespace {
// The shell's raw status of the removal; 0 when the file is absent.
int Remove(const char *name) {
    std::string path = updt::boot::OnPartition(name);
    if (!updt::boot::PathExists(path)) return 0;
    int status = std::system(qvel::ShellFormat("/bin/rm -f %s", path).c_str());
    if (status == 0) return 0;
    int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : status;
    QLOG_ERR("Failed to remove file:%s, Err[%d]", path.c_str(), code);
    QLIBC_ERR(ERR_REMOVE_FAILED);
    return status;
}
}  // namespace

extern "C" int UPDTRemoveBootFile(const char *name) {
    if (name == nullptr || *name == '\0') {
        QLOG_ERR("bad file name");
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (QVELBoot2Mount() != 0) {
        QLOG_ERR("Failed to mount boot partition");
        QLIBC_ERR(ERR_DEV_UNMOUNTED);
        return -1;
    }
    int result;
    try {
        result = Remove(name);
    } catch (...) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        result = -1;
    }
    QVELBoot2Umount();
    return result;
}

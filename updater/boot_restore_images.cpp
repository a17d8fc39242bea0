// UPDTRestoreBootImages: every file the install wrote or removed back to its
// state before the run, as far as the backup folder holds it; a file the
// backup lacks was new with this patch and is removed.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "boot_images_internal.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/boot_image.h"

namespace {
// 0 when the row's file is as it was before the run.
int RestoreRow(const PATCH_INFO &row) {
    const std::string backup = updt::boot::InBackup(row.part);
    const std::string target = updt::boot::OnPartition(row.part);
    if (updt::boot::PathExists(backup)) {
        int status = updt::RunShell(qvel::ShellFormat("/bin/cp -f %s %s", backup, target).c_str());
        QLOG_ERR("Copying file [%s] as [%s], result[%d]", backup.c_str(), target.c_str(), status);
        return status;
    }
    // Absent already is the state before the run, not a failure.
    int result = unlink(target.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    QLOG_ERR("Removing file [%s], result[%d]", target.c_str(), result);
    return result;
}

int Restore(const PATCH_INFO *table, int count) {
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const PATCH_INFO &row = table[i];
        if (row.fneedupdate != 1) {
            QLOG_ERR("Skip restoring [%s]", row.part);
            continue;
        }
        QLOG_ERR("Restoring [%s]", row.part);
        if (RestoreRow(row) != 0) {
            QLOG_ERR("Restore [%s] fail, remove it from qvelboot", row.part);
            QLIBC_ERR(ERR_COPY_FAILED);
            result = -1;
        }
    }
    return result;
}
}  // namespace

extern "C" int UPDTRestoreBootImages(PATCH_INFO *table, int count) {
    if (!updt::boot::ValidTable(table, count)) return -1;
    try {
        return Restore(table, count);
    } catch (...) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

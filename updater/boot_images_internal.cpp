/*
 * Builds the partition and backup paths of a boot file, and checks a caller's table before other
 * code walks its rows.
 */
#include "boot_images_internal.hpp"

#include <sys/stat.h>

#include "failure_exit.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

namespace updt::boot {
std::string OnPartition(const char *name) { return std::string(kMountDir) + "/" + name; }

std::string InBackup(const char *name) { return BackupFolderPath() + "/" + name; }

bool ValidTable(const PATCH_INFO *table, int count) {
    bool ok = table != nullptr && count >= 0 && count <= UPDT_PATCH_TABLE_ROWS;
    // The loop condition tests ok first, so a null table or a count out of range is never indexed.
    // An empty table is valid.
    for (int i = 0; ok && i < count; ++i) ok = table[i].part != nullptr && table[i].file != nullptr;
    if (!ok) {
        QLOG_ERR("bad patch table (%p, %d)", static_cast<const void *>(table), count);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
    }
    return ok;
}

bool PathExists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}
}  // namespace updt::boot

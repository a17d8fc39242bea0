// QVELBootInitPatch: which files of the boot set the patch carries.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "boot_images_internal.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/log_func.hpp"
#include "updater/boot_image.h"

namespace {
// Space a file occupies: its allocated 512-byte blocks.
int64_t Occupied(const struct stat &st) { return static_cast<int64_t>(st.st_blocks) * 512; }

// Fills fneedupdate and datalen row by row and stops at the first failure, leaving earlier rows
// filled and later ones untouched.
int InitRows(PATCH_INFO *table, int count) {
    for (int i = 0; i < count; ++i) {
        PATCH_INFO &row = table[i];
        struct stat st {};
        // The row's file name is used as given, so a relative name such as "vender" is looked up
        // in the current directory.
        if (access(row.file, F_OK) != 0) {
            row.fneedupdate = 0;
            if (row.blRequired) {
                QLOG_ERR("Lake of %s for upgrade", row.file);
                QLIBC_ERR(ERR_FILE_NOT_FOUND);
                return -1;
            }
            std::string onPart = updt::boot::OnPartition(row.part);
            // An optional file the patch lacks is sized by the copy already on the partition,
            // which stays there. Absence there too means zero bytes, but any other stat error
            // fails the whole call.
            if (stat(onPart.c_str(), &st) == 0) {
                row.datalen = Occupied(st);
            } else if (errno == ENOENT) {
                row.datalen = 0;
            } else {
                QLOG_ERR("Failed to stat file %s", onPart.c_str());
                QLIBC_ERR(ERR_STAT_FAILED);
                return -1;
            }
            continue;
        }
        if (stat(row.file, &st) != 0) {
            QLOG_AS(LOG_ERR, "QVELBootInitPatch", "failed to stat file %s", row.file);
            QLIBC_ERR(ERR_STAT_FAILED);
            return -1;
        }
        row.fneedupdate = 1;
        // Counts allocated blocks, not length: a 100-byte file that occupies 8 blocks is entered
        // as 4096.
        row.datalen = Occupied(st);
    }
    return 0;
}
}  // namespace

// The table is checked before InitRows indexes it. An exception, such as a failed string
// allocation, is turned into an error code here so that it cannot reach a C caller.
extern "C" int QVELBootInitPatch(PATCH_INFO *table, int count) {
    if (!updt::boot::ValidTable(table, count)) return -1;
    try {
        return InitRows(table, count);
    } catch (...) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

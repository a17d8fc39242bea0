/*
 * Gives back one hold on each wanted row that this thread has open; rows it does not hold are
 * passed over without an error.
 */
#include <cstdio>
#include <sys/file.h>

#include "file_lock_internal.hpp"
#include "qvel/error.h"
#include "qvel/lock.h"

extern "C" int QLIBCFileUnlock(int mask) {
    const uint32_t wanted = qvel::lock::RowBits(mask);
    int rc = 0;
    FILE_LOCK_TABLE *table = QLIBIFileLockTableGet();
    for (FILE_LOCK_ENTRY *row = table->rows; row->bit != 0; ++row) {
        if ((row->bit & wanted) == 0 || row->pFile == nullptr) continue;
        // With two holds, the first call only lowers the count to 1 and the second releases the
        // lock.
        if (row->refCount > 1) {
            --row->refCount;
            continue;
        }
        if (::flock(fileno(row->pFile), LOCK_UN) != 0) {
            QLIBC_ERR(ERR_UNLOCK_FAILED);
            rc = -1;
        }
        if (std::fclose(row->pFile) != 0) rc = -1;
        // Reset even after a failed unlock or close, so that the next lock call opens the file
        // anew.
        row->pFile = nullptr;
        row->refCount = 0;
        row->lockOp = 0;
    }
    return rc;
}

#include <cstdio>

#include "qvel/lock.h"

// Closes without unlocking: used in forked children, whose descriptors share
// the parent's locks.
extern "C" int QLIBIFileLockTableCloseAll(void) {
    int rc = 0;
    FILE_LOCK_TABLE *table = QLIBIFileLockTableGet();
    for (FILE_LOCK_ENTRY *row = table->rows; row->bit != 0; ++row) {
        if (row->pFile == nullptr) continue;
        if (std::fclose(row->pFile) != 0) rc = -1;
        row->pFile = nullptr;
        row->refCount = 0;
    }
    return rc;
}

#include <cstdio>

#include "qvel/lock.h"

// Closing the child's copy of a descriptor leaves the parent's flock in
// place; unlocking here would release the parent's lock.
extern "C" void QLIBIFileLockTableForkChild(void) {
    FILE_LOCK_TABLE *table = QLIBIFileLockTableGet();
    for (FILE_LOCK_ENTRY *row = table->rows; row->bit != 0; ++row) {
        if (row->pFile != nullptr) std::fclose(row->pFile);
        row->pFile = nullptr;
        row->refCount = 0;
        row->lockOp = 0;
    }
}

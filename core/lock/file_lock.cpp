#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

#include "file_lock_internal.hpp"
#include "qvel/error.h"
#include "qvel/lock.h"

namespace {
enum class Try { Taken, Busy, Refused };

// One pass over the table in its fixed order. What the pass took is given
// back unless every wanted row was taken.
Try TryOnce(FILE_LOCK_TABLE *table, uint32_t wanted, int op) {
    uint32_t taken = 0;
    uint32_t touched = 0;  // rows this pass opened or counted
    Try result = Try::Taken;
    for (FILE_LOCK_ENTRY *row = table->rows; row->bit != 0; ++row) {
        if ((row->bit & wanted) == 0) continue;
        if (row->pFile == nullptr) {
            FILE *fp = std::fopen(row->szPath, "re");
            if (fp == nullptr) continue;
            row->pFile = fp;
            row->refCount = 1;
            touched |= row->bit;
            if (::flock(fileno(fp), op) != 0) {
                result = Try::Busy;
                break;
            }
            row->lockOp = op;
            taken |= row->bit;
        } else {
            ++row->refCount;
            touched |= row->bit;
            // A shared hold cannot turn exclusive without giving it up.
            if (row->lockOp == (LOCK_SH | LOCK_NB) && op == (LOCK_EX | LOCK_NB)) {
                result = Try::Refused;
                break;
            }
            taken |= row->bit;
        }
    }
    if (result == Try::Taken && taken == wanted) return Try::Taken;
    QLIBCFileUnlock(static_cast<int>(touched));
    return result == Try::Refused ? Try::Refused : Try::Busy;
}
}  // namespace

extern "C" int QLIBCFileLock(int mask, int timeout) {
    // The lock files are checked first, whatever the mask and timeout: a
    // missing lock directory fails every call with the check's own error.
    if (QLIBCFileLockCheckDir() != 0) return -1;
    if (timeout < -1) {
        QLIBC_ERR(ERR_LOCK_FAILED);
        return -1;
    }
    const uint32_t wanted = qvel::lock::RowBits(mask);
    if (wanted == 0) return 0;
    const int op = qvel::lock::Operation(mask);
    const long limit = static_cast<long>(timeout) * 100;
    long elapsed = 0;  // hundredths of a second
    FILE_LOCK_TABLE *table = QLIBIFileLockTableGet();
    for (;;) {
        Try r = TryOnce(table, wanted, op);
        if (r == Try::Taken) return 0;
        if (r == Try::Refused || timeout == 0) break;
        elapsed += 5;
        if (timeout != -1 && elapsed > limit) break;
        ::usleep(50000);
    }
    QLIBC_ERR(ERR_LOCK_FAILED);
    return -1;
}

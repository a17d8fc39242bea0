// Re-sizing of the flash layout: a partition whose image no longer fits takes
// erase blocks one at a time from the partitions with the most to spare.
#include <cstring>
#include <syslog.h>

#include "updater/mtd.h"

namespace {
// The partition never moves nor shrinks in the adjustment.
bool KeptInPlace(const PATCH_INFO &row) {
    return UPDTIsFixedPartition(row.part) || std::strcmp(row.part, "RedBoot.msys") == 0;
}
}  // namespace

extern "C" int ErrUPDTAdjustPartitionSize(PATCH_INFO *table, int count) {
    if (table == nullptr || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    int rows = 0;
    while (rows < count && table[rows].part != nullptr) ++rows;

    for (int needy = 0; needy < rows; ++needy) {
        while (table[needy].balance < 0) {
            // Only partitions that may give up a block are donors, row 0
            // included: a fixed one handing out a block would overlap its
            // neighbour on the flash.
            int donor = -1;
            for (int j = 0; j < rows; ++j) {
                if (j == needy || KeptInPlace(table[j])) continue;
                if (donor < 0 || table[j].balance > table[donor].balance) donor = j;
            }
            if (donor < 0 || table[donor].balance <= 0) {
                syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
                return -1;
            }
            --table[donor].balance;
            --table[donor].nblock;
            ++table[needy].balance;
            ++table[needy].nblock;
        }
    }

    long long shift = 0;
    for (int i = 0; i < rows; ++i) {
        PATCH_INFO &row = table[i];
        if (UPDTIsFixedPartition(row.part)) continue;
        if (shift != 0 || row.nblock != 0) {
            row.fneedupdate = 1;
            row.start = static_cast<uint32_t>(row.start + shift * gEraseBlockSize);
            row.size = static_cast<uint32_t>(row.size + static_cast<long long>(row.nblock) * gEraseBlockSize);
            shift += row.nblock;
        }
    }
    return 0;
}

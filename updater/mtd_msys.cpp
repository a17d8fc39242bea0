// The single-system flash layout: 8 partitions on "/dev/mtd0" that the
// flash driver partitions and formats itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <syslog.h>

#include "../core/hw/hw_internal.hpp"
#include "mtd_internal.hpp"
#include "qvel/support/raii.hpp"
#include "updater/progress.h"
#include "updater/updater.h"

using namespace updt::mtd;

namespace {
// Bounded by the field size, because a full szName may have no terminator.
std::string DescName(const MTD_PARTITION_DESC &d) { return std::string(d.szName, strnlen(d.szName, sizeof(d.szName))); }

// The smallest of the filled rows, the table's capacity and the caller's count, so that one index
// stays inside both gBootPatchTable and desc.
int Rows(int count) {
    int rows = gBootPatchCount < UPDT_PATCH_TABLE_ROWS ? gBootPatchCount : UPDT_PATCH_TABLE_ROWS;
    return rows < count ? rows : count;
}

// Sizes in erase blocks, rounded up; false when the block size is unknown.
bool ToBlocks(const uint32_t *bytes, int n, unsigned int (&blocks)[UPDT_MSYS_PARTITIONS]) {
    // Guards the division below; UPDTMSysInitPatchInfo is what sets the block size in this layout.
    if (gEraseBlockSize == 0) return false;
    // With 65536-byte blocks, 65536 bytes give 1 block and 65537 give 2. Entries from n on become
    // 0, so the driver gets a full table.
    for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
        blocks[i] = i < n ? (bytes[i] + gEraseBlockSize - 1) / gEraseBlockSize : 0;
    return true;
}

void LogRow(const PATCH_INFO &row) {
    syslog(LOG_ERR,
           "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] "
           "fneedupdate[%d]",
           Str(row.part), Str(row.file), row.start, row.size, static_cast<unsigned long>(row.datalen), row.nblock,
           row.balance, row.fneedupdate);
}
}  // namespace

// Fills all UPDT_MSYS_PARTITIONS entries of desc, so the caller must provide room for that many.
// Returns the number of entries, or -1 before anything in desc is written.
extern "C" int UPDTMSysGetPartitionInfo(MTD_PARTITION_DESC *desc) {
    if (desc == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    qvel::UniqueFd fd(qvel::hw::Devices().open(UPDT_MSYS_DEVICE, O_RDWR));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    // One pair per partition: its size, then the length of the data in it.
    uint32_t table[UPDT_MSYS_PARTITIONS][2] = {};
    if (qvel::hw::Devices().ioctl(fd.get(), UPDT_MSYS_IOC_GET_TABLE, table) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    // The driver's table has no offsets, so they are summed from the sizes, taking the partitions
    // as adjacent. Sizes 0x40000 and 0x20000 put the first three partitions at 0, 0x40000 and
    // 0x60000.
    uint32_t offset = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
        // Names are matched by position alone, so the boot patch table must list the partitions in
        // the driver's order. An entry without a name gets an empty one.
        const char *name = i < gBootPatchCount ? gBootPatchTable[i].part : nullptr;
        std::memset(&desc[i], 0, sizeof(desc[i]));
        std::snprintf(desc[i].szName, sizeof(desc[i].szName), "%s", name != nullptr ? name : "");
        desc[i].ulOffset = offset;
        desc[i].ulSize = table[i][0];
        desc[i].ulDataLen = table[i][1];
        offset += table[i][0];
    }
    return UPDT_MSYS_PARTITIONS;
}

// Fills the rows that UPDTMSysDoPatch decides on: balance tells whether to repartition and
// fneedupdate which images to copy. It therefore has to run first, with the desc of the current
// layout.
extern "C" int UPDTMSysInitPatchInfo(const MTD_PARTITION_DESC *desc, int count) {
    if (desc == nullptr || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // Must come before the loop, since Balance and BlocksFor need the block size.
    gEraseBlockSize = UPDT_MSYS_ERASE_BLOCK;
    syslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", UPDT_MSYS_BLOCKS,
           UPDT_MSYS_ERASE_BLOCK);
    long long blocks = 0;
    for (int i = 0; i < Rows(count); ++i) {
        PATCH_INFO &row = gBootPatchTable[i];
        // A row without a file name gets the same -1 as a missing file, while an empty file counts
        // as present with length 0.
        int64_t fileSize = row.file != nullptr ? FileSize(InPatch(row.file)) : -1;
        if (fileSize >= 0) {
            row.datalen = fileSize;
            row.fneedupdate = 1;
        } else {
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", __func__, __LINE__,
                   Str(row.file));
            // Without a new image the present data stays, so its length still counts towards the
            // balance and the total.
            row.datalen = desc[i].ulDataLen;
            row.fneedupdate = 0;
        }
        row.start = desc[i].ulOffset;
        row.size = desc[i].ulSize;
        row.nblock = 0;
        row.balance = Balance(row.size, row.datalen);
        LogRow(row);
        // Each image is rounded up on its own: two images of one byte each take two blocks, not
        // one.
        blocks += BlocksFor(row.datalen);
    }
    // Compares the space the data needs, not the partition sizes; a total that exactly fills the
    // flash passes.
    if (blocks > UPDT_MSYS_BLOCKS) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d blocks)", __func__, __LINE__,
               static_cast<int>(blocks));
        return -1;
    }
    return 0;
}

// The block list must be complete, because the copy below reads UPDT_MSYS_PARTITIONS entries
// whatever the caller holds. Formatting comes before the new partition table is set, so contents
// have to be written back afterwards.
extern "C" int UPDTMSysFormat(const unsigned int *blocks, int count) {
    if (blocks == nullptr || count != UPDT_MSYS_PARTITIONS) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    qvel::UniqueFd fd(qvel::hw::Devices().open(UPDT_MSYS_DEVICE, O_RDWR));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    int units = UPDT_MSYS_BLOCKS;
    if (qvel::hw::Devices().ioctl(fd.get(), UPDT_MSYS_IOC_FORMAT, &units) < 0) {
        syslog(LOG_ERR, "%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    unsigned int sizes[UPDT_MSYS_PARTITIONS];
    // The driver gets a local copy, so the caller's const array is not handed to an ioctl.
    std::memcpy(sizes, blocks, sizeof(sizes));
    if (qvel::hw::Devices().ioctl(fd.get(), UPDT_MSYS_IOC_PARTITION, sizes) < 0) {
        syslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}

// Sets *pRepartitioned to 1 once the new layout is in place and otherwise leaves it alone, so the
// caller must initialise it. UPDTMSysRollBack takes that value to know whether the old layout has
// to be rebuilt.
extern "C" int UPDTMSysDoPatch(const MTD_PARTITION_DESC *desc, int count, int *pRepartitioned) {
    if (desc == nullptr || count < 1 || pRepartitioned == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    const int rows = Rows(count);
    try {
        // One partition that is too small forces a new layout for all: 10 blocks with data for 12
        // give a balance of -2.
        bool repartition = false;
        for (int i = 0; i < rows; ++i)
            if (gBootPatchTable[i].balance < 0) repartition = true;
        if (repartition) {
            syslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", __func__, __LINE__);
            // A group update must bring every image itself instead of falling back on the backups.
            // This is checked before formatting, so a missing file ends the run with the flash
            // untouched.
            if (gIsGroupUpdate) {
                for (int i = 0; i < rows; ++i) {
                    const char *file = gBootPatchTable[i].file;
                    if (file == nullptr || !FileExists(InPatch(file))) {
                        syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", __func__, __LINE__,
                               Str(file));
                        return -1;
                    }
                }
            }
            uint32_t bytes[UPDT_MSYS_PARTITIONS] = {};
            unsigned int blocks[UPDT_MSYS_PARTITIONS];
            bool ok = ErrUPDTAdjustPartitionSize(gBootPatchTable, rows) == 0;
            // Read after the adjustment, so that the block list follows the sizes that call left
            // in the table. The chained conditions below keep the flash from being formatted when
            // an earlier step failed.
            for (int i = 0; i < rows; ++i) bytes[i] = gBootPatchTable[i].size;
            ok = ok && ToBlocks(bytes, rows, blocks) && UPDTMSysFormat(blocks, UPDT_MSYS_PARTITIONS) == 0;
            if (!ok) {
                syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
                return -1;
            }
            *pRepartitioned = 1;
        }
        for (int i = 0; i < rows; ++i) {
            const PATCH_INFO &row = gBootPatchTable[i];
            std::string name = DescName(desc[i]);
            // After a repartition no row may be skipped, because the flash has been formatted and
            // unchanged partitions need their contents back too.
            if (!repartition && row.fneedupdate == 0) {
                syslog(LOG_ERR, "%s: skip updating [%s]", __func__, name.c_str());
                continue;
            }
            // The image from the patch is preferred; a row without one is restored from its
            // backup.
            std::string source = row.file != nullptr ? InPatch(row.file) : std::string();
            if (row.file == nullptr || !FileExists(source)) {
                // The name becomes part of the backup path here, so it is checked first.
                if (!SafePartName(name.c_str())) {
                    syslog(LOG_ERR, "%s(%d): bad partition name [%s]", __func__, __LINE__, name.c_str());
                    return -1;
                }
                source = BackupOf(name.c_str());
            }
            // The row index is also the device number, so the order of desc decides which device
            // is written.
            std::string cmd = DdLine(source, MtdDevice(i));
            syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
            if (UPDTExecute(cmd.c_str()) < 0) return -1;
            // Row 0 reports 65 and row 7, the last of eight, reports 100.
            UPDTSetProgress(UPDT_STAGE_FLASH, 65 + 5 * i);
            syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, name.c_str());
        }
    } catch (...) {
        // Building the strings can throw, and an exception must not leave a function with C
        // linkage.
        return -1;
    }
    return 0;
}

// Writes the backup of every partition in desc, including those the patch had not reached. desc
// must describe the layout from before the patch, since its sizes are used to rebuild the
// partitions.
extern "C" int UPDTMSysRollBack(const MTD_PARTITION_DESC *desc, int count, int repartitioned) {
    if (desc == nullptr || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    try {
        // The old layout has to be back before the copies, or the backups would land in partitions
        // of the wrong size.
        if (repartitioned) {
            uint32_t bytes[UPDT_MSYS_PARTITIONS] = {};
            unsigned int blocks[UPDT_MSYS_PARTITIONS];
            // Limited because bytes has a fixed number of entries.
            const int n = count < UPDT_MSYS_PARTITIONS ? count : UPDT_MSYS_PARTITIONS;
            for (int i = 0; i < n; ++i) bytes[i] = desc[i].ulSize;
            if (!ToBlocks(bytes, n, blocks) || UPDTMSysFormat(blocks, UPDT_MSYS_PARTITIONS) != 0) {
                syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
                return -1;
            }
        }
        for (int i = 0; i < count; ++i) {
            std::string name = DescName(desc[i]);
            if (!SafePartName(name.c_str())) {
                syslog(LOG_ERR, "%s(%d): bad partition name [%s]", __func__, __LINE__, name.c_str());
                return -1;
            }
            std::string cmd = DdLine(BackupOf(name.c_str()), MtdDevice(i));
            syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
            if (UPDTExecute(cmd.c_str()) < 0) return -1;
            UPDTSetProgress(UPDT_STAGE_FLASH, 65 + 5 * i);
            syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, name.c_str());
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

// The patch table of the RedBoot layout, from its FIS directory descriptors.
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include <mtd/mtd-user.h>

#include "mtd_internal.hpp"
#include "qvel/disk.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/updater.h"

using namespace updt::mtd;

namespace {
// This image alone is compared with the flash before it is marked; other images are marked
// whenever the patch holds them.
constexpr const char *kMsysImage = "RedBoot.msys";
constexpr const char *kImageBuffer = "/tmp/imgbuff.tmp";

// Pads the file with 0xFF up to len bytes. false when it cannot be opened.
bool PadWithFF(const char *path, int64_t len) {
    // Append mode may report position 0 before the first write, so the seek is what makes ftell
    // give the length. A file already at or above len is left as it is.
    qvel::UniqueFile f(std::fopen(path, "ab"));
    if (!f) return false;
    std::fseek(f.get(), 0, SEEK_END);
    long have = std::ftell(f.get());
    if (have < 0) return false;
    for (int64_t i = have; i < len; ++i)
        if (std::fputc(0xFF, f.get()) == EOF) return false;
    // Flushing here brings out a write error, such as a full disk, while it can still be returned.
    return std::fflush(f.get()) == 0;
}

// TRUE when the partition already holds the image padded to its size, or
// the comparison cannot be made: such a row is not written.
bool MsysMatches(const char *file, int index, uint32_t partSize) {
    // The device's checksum covers the whole partition, so the image must be brought to the same
    // length: 100000 bytes for a 131072-byte partition get 31072 bytes of 0xFF. The padding is
    // done on a copy, which keeps the patch's own image unchanged.
    char devSum[16] = "", devSize[16] = "", imgSum[16] = "", imgSize[16] = "";
    // Starting from true keeps the row unwritten if a checksum or the padding fails. A failed copy
    // is the exception: it sets false, and the row stays marked for update.
    bool skip = true;
    std::string image = InPatch(file);
    int rc = updt::RunShell(qvel::ShellFormat("/bin/cp %s %s", image, kImageBuffer).c_str());
    if (rc != 0) {
        QLOG_ERR("fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", image.c_str(), rc);
        skip = false;
    } else if (UPDTGetFileChecksum(MtdDevice(index).c_str(), devSum, devSize) == 0 &&
               PadWithFF(kImageBuffer, partSize) &&
               UPDTGetFileChecksum(kImageBuffer, imgSum, imgSize) == 0) {
        skip = std::strcmp(devSum, imgSum) == 0;
    }
    unlink(kImageBuffer);
    if (skip)
        QLOG_ERR("Skipping %s due to the checksum matches the given MTD or one of white list checksums", file);
    return skip;
}

void LogRow(const PATCH_INFO &row) {
    syslog(LOG_ERR,
           "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] "
           "fneedupdate[%d]",
           Str(row.part), Str(row.file), row.start, row.size, static_cast<unsigned long>(row.datalen), row.nblock,
           row.balance, row.fneedupdate);
}
}  // namespace

// Fills gBootPatchTable, whose part and file names and row count must be in place beforehand. On
// -1 the rows before the failing one may already be filled.
extern "C" int UPDTInitPatchInfo(const MTD_PARTITION_DESC *desc, int count) {
    if (desc == nullptr || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    struct mtd_info_user info;
    const char *fisDev = SzUPDTGetDeviceByName("FIS directory");
    if (fisDev == nullptr || QVELMTDGetDeviceInfo(fisDev, &info, sizeof(info)) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get device info", __func__, __LINE__);
        return -1;
    }
    // This has to be set before the rows are built, because Balance and BlocksFor return 0 while
    // it is zero.
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
        return -1;
    }

    int fis = GetIdxByName("FIS directory", desc, count);
    int redboot = GetIdxByName("RedBoot", desc, count);
    unsigned long addrFis = fis >= 0 ? desc[fis].ulOffset : 0;
    unsigned long sizeFis = fis >= 0 ? desc[fis].ulSize : 0;
    unsigned long addrRedBoot = redboot >= 0 ? desc[redboot].ulOffset : 0;
    unsigned long flashSize = 0;
    // The flash is taken to run from the start of RedBoot to the end of the FIS directory: 0 and
    // 0x7E0000 with size 0x10000 give 0x7F0000. The comparison guards the unsigned subtraction,
    // and a size left at 0 is rejected below.
    if (sizeFis != 0 && addrFis > addrRedBoot) flashSize = addrFis + sizeFis - addrRedBoot;
    if (fis < 0 || redboot < 0 || flashSize == 0) {
        syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", __func__, __LINE__, addrFis,
               addrRedBoot, sizeFis);
        syslog(LOG_ERR, "%s(%d): flashsize == 0", __func__, __LINE__);
        return -1;
    }
    syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", static_cast<unsigned>(flashSize), gEraseBlockSize);

    long long usedBlocks = 0;
    for (int i = 0; i < gBootPatchCount && i < UPDT_PATCH_TABLE_ROWS; ++i) {
        PATCH_INFO &row = gBootPatchTable[i];
        // The index also serves as the number in /dev/mtdN for MsysMatches, so the descriptors
        // must be in MTD order.
        int idx = row.part != nullptr ? GetIdxByName(row.part, desc, count) : -1;
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i, Str(row.part));
            return -1;
        }
        const MTD_PARTITION_DESC &d = desc[idx];
        int64_t fileSize = row.file != nullptr ? FileSize(InPatch(row.file)) : -1;
        bool update = fileSize >= 0;
        if (!update)
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", __func__, __LINE__,
                   Str(row.file));
        else if (std::strcmp(row.file, kMsysImage) == 0 && MsysMatches(row.file, idx, d.ulSize))
            update = false;
        row.start = d.ulOffset;
        row.size = d.ulSize;
        row.datalen = update ? fileSize : static_cast<int64_t>(d.ulDataLen);
        row.fneedupdate = update ? 1 : 0;
        row.nblock = 0;
        // Spare erase blocks of the partition. With 0x20000-byte blocks, a 0x100000 partition has
        // 8; an image of 0x110000 needs 9, giving -1, which ErrUPDTAdjustPartitionSize covers with
        // blocks from other rows.
        row.balance = Balance(row.size, row.datalen);
        LogRow(row);
        if (update) usedBlocks += BlocksFor(row.datalen);
    }
    if (usedBlocks > static_cast<long long>(flashSize / gEraseBlockSize)) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", __func__, __LINE__,
               static_cast<int>(usedBlocks));
        return -1;
    }
    return 0;
}

/*
 * Keeps the state and small helpers shared by the flash code: erase block arithmetic, patch and
 * backup paths, dd lines and copy progress. Block counts come out as 0 until UPDTInitPatchInfo has
 * set the erase block size. UPDTSetCopyProgress sets the counters, and AddCopied then advances
 * them block by block and reports the result.
 */
#include "mtd_internal.hpp"

#include <string_view>
#include <sys/stat.h>

#include "qvel/support/shell.hpp"
#include "updater/progress.h"
#include "updater/updater.h"

uint32_t gEraseBlockSize = 0;

namespace {
uint64_t gCopyDone = 0;
uint64_t gCopyTotal = 0;
}  // namespace

extern "C" void UPDTSetCopyProgress(uint64_t done, uint64_t total) {
    gCopyDone = done;
    gCopyTotal = total;
}

extern "C" uint64_t UPDTGetCopyProgressDone(void) { return gCopyDone; }

namespace updt::mtd {
std::string InPatch(const char *name) { return std::string(gszPatchDir) + "/" + Str(name); }

std::string BackupOf(const char *name) {
    return std::string(gszPatchDir) + "/" + UPDT_MTD_BACKUP_FOLDER + "/mtd_" + Str(name);
}

bool SafePartName(const char *name) {
    if (name == nullptr) return false;
    std::string_view n(name);
    return n.find('/') == std::string_view::npos && n != "." && n != "..";
}

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Anything but a regular file gives -1, which keeps a missing image apart from an empty one.
int64_t FileSize(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int32_t BlocksFor(int64_t len) {
    if (gEraseBlockSize == 0 || len <= 0) return 0;
    // Rounds up, as a partly used block is still occupied: 65537 bytes in 65536-byte blocks take
    // 2.
    return static_cast<int32_t>((len + gEraseBlockSize - 1) / gEraseBlockSize);
}

int32_t Balance(uint32_t size, int64_t datalen) {
    if (gEraseBlockSize == 0) return 0;
    return static_cast<int32_t>(size / gEraseBlockSize) - BlocksFor(datalen);
}

std::string DdLine(const std::string &from, const std::string &to) {
    return qvel::ShellFormat("/bin/dd if=%s of=%s bs=16384", from, to);
}

std::string MtdDevice(int index) { return "/dev/mtd" + std::to_string(index); }

void AddCopied(uint64_t bytes) {
    gCopyDone += bytes;
    // The driver may not have set a total: nothing to report against.
    if (gCopyTotal == 0) return;
    uint64_t done = gCopyDone > gCopyTotal ? gCopyTotal : gCopyDone;
    // Copying fills the range 60 to 100: 3 MiB of 4 gives 90. Multiplying before dividing keeps
    // the integer result from dropping to 0.
    UPDTSetProgress(UPDT_STAGE_FLASH, static_cast<int>(60 + done * 40 / gCopyTotal));
}
}  // namespace updt::mtd

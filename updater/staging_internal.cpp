/*
 * Builds the staging paths, makes the size decisions and remembers whether the archive was moved.
 * The path helpers read gszPatchDir and gszVolumePath on each call, so these must be set
 * beforehand. The moved flag lives only in this process and starts false, so a later run knows
 * nothing of an earlier move.
 */
#include "staging_internal.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "qvel/proc.h"
#include "updater/updater.h"

namespace updt::staging {
namespace {
bool gArchiveMoved = false;
constexpr size_t kManifestLineMax = 255;
}  // namespace

std::string InPatch(const char *name) { return std::string(gszPatchDir) + "/" + name; }
std::string OnVolume(const char *name) { return std::string(gszVolumePath) + "/" + name; }

bool Exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int64_t ExtractNeedKB(const PATCH_VERSION_INFO &info) {
    int64_t need = 0;
    for (int64_t part : {info.packageextractsize, info.extractsize, info.indexdbextractsize,
                         info.qvelhdpackimgextractsize}) {
        // Only operands of the same sign can overflow, so the sign of part tells which end was
        // passed.
        if (__builtin_add_overflow(need, part, &need)) need = part < 0 ? INT64_MIN : INT64_MAX;
    }
    return need;
}

bool RoomToDecompress(int64_t needKB, uint64_t freeKB) {
    // Negative sums must go before the cast, which would turn them into huge values. A need of
    // 1000 KB asks for 11240 KB free.
    if (needKB <= 0) return false;
    return freeKB >= static_cast<uint64_t>(needKB) + kSpareKB;
}

int DecompressProgress(int64_t writtenKB, int64_t extractKB) {
    if (extractKB <= 0 || writtenKB < 0) return -1;
    // 500 of 1000 KB gives 50, then 35; a full 1000 gives 70.
    int64_t percent = writtenKB * 100 / extractKB;
    // Scaled in floating point and truncated, as the record has always been.
    return static_cast<int>(static_cast<double>(percent) * 0.7);
}

std::string ManifestLine(const std::string &cksumLine, int64_t posPlusSize, int64_t sum) {
    char buf[kManifestLineMax + 1];
    int n = std::snprintf(buf, sizeof buf, "%s %" PRId64 " %" PRId64 "\n", cksumLine.c_str(), posPlusSize, sum);
    // snprintf returns the length it wanted to write, which is how a cut line is noticed.
    if (n < 0 || static_cast<size_t>(n) > kManifestLineMax) return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool RemoveTree(const std::string &path) { return QLIBCExecl("/bin/rm", "-rf", path.c_str()) == 0; }

void NoteArchiveMoved(bool moved) { gArchiveMoved = moved; }
bool ArchiveMoved() { return gArchiveMoved; }
}  // namespace updt::staging

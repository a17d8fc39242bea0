/*
 * Verifies a directory against its manifest, line by line, stopping at the first mismatch.
 * CheckEntry confines each named file to the directory, compares its sample, size and tool result
 * with the recorded fields, and adds to running totals. A '#' line ends the check by comparing its
 * own numbers with those totals, so entries must come before it.
 */
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "cksum_internal.hpp"
#include "qvel/cksum.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
using qvel::cksum::kLineBuf;
using qvel::cksum::kPathMax;

// realpath allocates its result with malloc, so it has to be released with free.
struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using CPath = std::unique_ptr<char, FreeDeleter>;

// "%s/%s" kept to kPathMax characters; false when it would not fit, since a
// cut path would name some other file than the manifest does.
bool JoinPath(const char *dir, std::string_view name, char (&out)[kPathMax + 1]) {
    int n = std::snprintf(out, sizeof(out), "%s/%.*s", dir, static_cast<int>(name.size()), name.data());
    // snprintf returns the length the full path needs: a directory of 200 characters and a name of
    // 54 give 255 and fit, while a name of 55 does not.
    return n >= 0 && static_cast<size_t>(n) <= kPathMax;
}

// On overflow this gives false and the total holds a wrapped value, so the callers give up at
// once.
bool AddTotal(int64_t *total, int64_t value) { return !__builtin_add_overflow(*total, value, total); }

// The tool's result for one entry: fixed texts for files it must not read.
QVELERR ToolResult(const char *path, const struct stat &st, char (&line)[kLineBuf]) {
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        std::snprintf(line, sizeof(line), "0 0\n");
        return ERR_SUCCESS;
    }
    // The text has the form ResultMatches expects: a link with 12 bytes of target text gives "0
    // 12", so its entry must record CRC 0 and size 12.
    if (S_ISLNK(st.st_mode)) {
        std::snprintf(line, sizeof(line), "0 %ld\n", static_cast<long>(st.st_size));
        return ERR_SUCCESS;
    }
    return qvel::cksum::RunTool(path, line);
}

// One entry line; adds to the totals when it verifies.
QVELERR CheckEntry(const char *dir, const qvel::cksum::Entry &e, qvel::cksum::Trailer *totals) {
    char joined[kPathMax + 1];
    if (!JoinPath(dir, e.name, joined)) {
        QLOG_ERR("Path of %.*s under %s is too long", static_cast<int>(e.name.size()), e.name.data(), dir);
        return ERR_BADPATCH;
    }
    // Both paths are resolved before the comparison, so the name "../c" under "/a/b" becomes
    // "/a/c" and is refused. A link is followed here, so its target must exist and lie inside the
    // directory too.
    CPath realDir(::realpath(dir, nullptr));
    CPath realFile(::realpath(joined, nullptr));
    if (!realDir || !realFile) {
        QLOG_ERR_LAST("Failed to get realpath");
        return ERR_BADPATCH;
    }
    if (!qvel::cksum::PathInside(realDir.get(), realFile.get())) {
        QLOG_ERR("Realpath is not compatible with input path");
        return ERR_BADPATCH;
    }
    struct stat st;
    // lstat describes a link itself, which lets ToolResult treat it apart from the file it points
    // to.
    if (::lstat(joined, &st) != 0) return ERR_STAT_FAILED;

    char result[kLineBuf];
    if (QVELERR rc = ToolResult(joined, st, result); rc != ERR_SUCCESS) return rc;

    const int64_t posPlusSize = qvel::cksum::ToNumber(e.posPlusSize);
    // pos goes in as position plus size and comes back as the position alone: a 100-byte file
    // sampled at 40 is recorded as 140 and returns 40. The recorded value is kept apart because
    // the trailer totals use it.
    int64_t pos = posPlusSize, sum = 0, size = 0;
    if (QVELERR rc = QVELCksumFileSample(joined, &pos, &sum, &size); rc != ERR_SUCCESS) return rc;
    if (!AddTotal(&totals->positions, posPlusSize)) return ERR_BADPATCH;
    if (qvel::cksum::ToNumber(e.sum) != sum || qvel::cksum::ToNumber(e.size) != size) return ERR_BADPATCH;
    // The size was compared as a number above and is compared as text here, so a recorded "0100"
    // fails for a 100-byte file.
    if (!qvel::cksum::ResultMatches(result, e.crc, e.size)) return ERR_BADPATCH;
    if (!AddTotal(&totals->sums, sum) || !AddTotal(&totals->sizes, size)) return ERR_BADPATCH;
    return ERR_SUCCESS;
}
}  // namespace

extern "C" QVELERR QVELCksumManifestCheck(const char *szDir, BOOL blTrailerRequired) {
    if (szDir == nullptr || szDir[0] == '\0') return ERR_USAGE;
    char manifest[kPathMax + 1];
    if (!JoinPath(szDir, QVEL_CKSUM_MANIFEST, manifest)) return ERR_OPEN_FAILED;
    qvel::UniqueFile fp(std::fopen(manifest, "re"));
    if (!fp) return ERR_OPEN_FAILED;

    qvel::cksum::Trailer totals;
    bool verified = false;
    char line[kLineBuf];
    while (std::fgets(line, sizeof(line), fp.get()) != nullptr) {
        if (line[0] == '\n' || line[0] == '\0') return ERR_BADPATCH;  // blank lines are not allowed
        if (line[0] == '#') {
            qvel::cksum::Trailer trailer;
            if (!qvel::cksum::ParseTrailer(line, &trailer)) return ERR_BADPATCH;
            if (trailer.sizes != totals.sizes || trailer.positions != totals.positions ||
                trailer.sums != totals.sums)
                return ERR_BADPATCH;
            // A trailer with no verified entry before it is a failure, even when all its totals
            // are zero.
            return verified ? ERR_SUCCESS : ERR_BADPATCH;  // lines after the trailer are not read
        }
        qvel::cksum::Entry entry;
        if (!qvel::cksum::ParseEntry(line, &entry)) return ERR_BADPATCH;
        if (QVELERR rc = CheckEntry(szDir, entry, &totals); rc != ERR_SUCCESS) return rc;
        // fgets meets the end of the file here only when the line lacks its newline, so no trailer
        // can follow this entry.
        if (std::feof(fp.get()) || std::ferror(fp.get()))  // last line without a newline
            return blTrailerRequired ? ERR_BADPATCH : ERR_SUCCESS;
        verified = true;
    }
    if (blTrailerRequired) return ERR_BADPATCH;
    // An empty manifest fails, since no entry was verified.
    return verified ? ERR_SUCCESS : ERR_BADPATCH;
}

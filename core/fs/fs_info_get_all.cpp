/*
 * Reports device, space, inodes, read-only state and kind for a list of mount points. The mount
 * table is read once to find the entry for each wanted point, then statfs supplies the numbers for
 * the points that were found. Results keep the order of the list: slot i belongs to list entry i
 * and stays null when that point has nothing to report.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mntent.h>
#include <new>
#include <optional>
#include <string>
#include <sys/vfs.h>
#include <vector>

#include "fs_internal.hpp"
#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
// Owns copies of the strings, because the entry passed to the ForEachMount callback points into a
// buffer that the next read overwrites.
struct SeenMount {
    std::string device;
    std::string type;
    std::string options;
};

// Works on a partly filled array as well: calloc left the unused slots null, and freeing null does
// nothing.
void FreeSlots(PFS_INFO *slots, int n) {
    for (int i = 0; i < n; ++i) QVELFSInfoFree(slots[i]);
    std::free(slots);
}

// For each wanted point, the last mount-table entry on it: with stacked mounts
// that is the visible one, the one statfs measures.
std::vector<std::optional<SeenMount>> VisibleMounts(FILE *fp, PQLIBSZLIST pList, int n) {
    // A later entry for the same directory overwrites the earlier one, which is how the last one
    // wins. A point listed twice fills both of its places.
    std::vector<std::optional<SeenMount>> seen(static_cast<size_t>(n));
    qvel::fs::ForEachMount(fp, [&](const qvel::fs::MountEntry &e) {
        for (int i = 0; i < n; ++i) {
            const char *want = QLIBCSzListGet(pList, i);
            if (want != nullptr && std::strcmp(want, e.dir) == 0)
                seen[static_cast<size_t>(i)] = SeenMount{e.device, e.type, e.options};
        }
        return true;
    });
    return seen;
}
}  // namespace

// Returns the number of filled slots, or -1 with *prgpFSInfo null once the arguments are accepted.
// On success the caller owns the array and its records, even when the count is 0.
extern "C" int FSInfoGetAll(PQLIBSZLIST pList, PFS_INFO **prgpFSInfo) {
    if (pList == nullptr || prgpFSInfo == nullptr) {
        QLOG_ERR("null input found in FSInfoGetAll()");
        return -1;
    }
    *prgpFSInfo = nullptr;
    qvel::UniqueFile fp(std::fopen(qvel::fs::kMountTable, "r"));
    if (!fp) {
        QLOG_ERR("Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    const int n = pList->nItem > 0 ? pList->nItem : 0;
    // At least one slot is requested, since calloc of zero items may return null and would then
    // look like a failed allocation.
    auto *slots = static_cast<PFS_INFO *>(std::calloc(n > 0 ? n : 1, sizeof(PFS_INFO)));
    if (slots == nullptr) {
        QLOG_ERR("Failed to calloc for FS_INFO pointer array");
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }

    std::vector<std::optional<SeenMount>> seen;
    try {
        seen = VisibleMounts(fp.get(), pList, n);
    } catch (const std::bad_alloc &) {
        FreeSlots(slots, n);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The table is no longer needed, so it is closed before the statfs calls.
    fp.reset();

    int found = 0;
    for (int i = 0; i < n; ++i) {
        const std::optional<SeenMount> &m = seen[static_cast<size_t>(i)];
        if (!m) continue;
        const char *point = QLIBCSzListGet(pList, i);
        auto *rec = static_cast<PFS_INFO>(std::calloc(1, sizeof(FS_INFO)));
        if (rec == nullptr) {
            QLOG_ERR("Failed to calloc for %s", point);
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            FreeSlots(slots, n);
            return -1;
        }
        std::snprintf(rec->szMountPoint, sizeof(rec->szMountPoint), "%s", point);
        std::snprintf(rec->szDevice, sizeof(rec->szDevice), "%s", m->device.c_str());
        rec->readOnly = qvel::fs::ReadOnlyState(m->options);

        struct statfs st;
        // A failed statfs leaves this slot null and the loop goes on, so one bad mount does not
        // lose the results of the others.
        if (statfs(point, &st) != 0) {
            QLOG_ERR("Failed to statfs %s", point);
            std::free(rec);
            continue;
        }
        const auto bsize = static_cast<unsigned long long>(st.f_bsize);
        // The block size is widened first so the products are computed in 64 bits. Free space
        // counts f_bavail, which leaves out blocks reserved for privileged users, so free and
        // total do not add up to the exact used space.
        rec->ullFreeBytes = bsize * st.f_bavail;
        rec->ullTotalBytes = bsize * st.f_blocks;
        rec->ullFreeInodes = st.f_ffree;
        rec->ullTotalInodes = st.f_files;
        int kind = qvel::fs::Kind(m->type, static_cast<unsigned long>(st.f_type));
        if (kind < 0) {  // a file system this system does not know is not reported
            std::free(rec);
            continue;
        }
        rec->fsType = kind;
        slots[i] = rec;
        ++found;
    }
    *prgpFSInfo = slots;
    return found;
}

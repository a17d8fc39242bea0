/*
 * Collects the mount points that pass an optional filter, in mount-table order, by pushing them
 * onto the caller's list. The walk stops at the first failed push, and entries added before that
 * stay in the list.
 */
#include <cstdio>
#include <cstring>
#include <new>

#include "fs_internal.hpp"
#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
bool Accepted(const FS_PATH_FILTER *pFilter, const qvel::fs::MountEntry &e) {
    if (pFilter == nullptr) return true;
    // A plain text prefix, not a path component: "/vol" accepts both "/vol" and "/volume1".
    if (pFilter->szPrefix != nullptr && std::strncmp(e.dir, pFilter->szPrefix, std::strlen(pFilter->szPrefix)) != 0)
        return false;
    // Bit 2 of mode accepts mounts whose options start with "ro" and bit 1 those with "rw". So 3
    // accepts either, and 0 skips the test altogether.
    if (pFilter->mode == 0) return true;
    if (std::strncmp(e.options, "ro", 2) == 0 && (pFilter->mode & 2)) return true;
    if (std::strncmp(e.options, "rw", 2) == 0 && (pFilter->mode & 1)) return true;
    return false;
}
}  // namespace

// The list must already exist. Its address is passed on to the push, so the caller should use
// *ppList afterwards rather than an older copy of the pointer.
extern "C" int QVELFSPathEnum(const FS_PATH_FILTER *pFilter, PQLIBSZLIST *ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        QLOG(LOG_DEBUG, "bad parameter");
        return -1;
    }
    qvel::UniqueFile fp(std::fopen(qvel::fs::kMountTable, "r"));
    if (!fp) {
        QLOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    bool pushed = true;
    try {
        qvel::fs::ForEachMount(fp.get(), [&](const qvel::fs::MountEntry &e) {
            if (!Accepted(pFilter, e)) return true;
            // A lost mount point would let a caller miss a volume: stop and fail.
            pushed = QLIBCSzListPush(ppList, e.dir) >= 0;
            return pushed;
        });
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return pushed ? 0 : -1;
}

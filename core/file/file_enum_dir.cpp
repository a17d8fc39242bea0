/*
 * Collects the names of a directory's entries in the caller's list, filtered first by type and
 * then by pattern. One flags value serves both filters: its enum bits pick the types, and the
 * whole value goes on to QLIBCFileLineMatch. Entries that cannot be examined are passed over
 * without failing the call.
 */
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "qvel/error.h"
#include "qvel/file.h"

namespace {
struct DirCloser {
    DIR *d;
    ~DirCloser() {
        if (d != nullptr) ::closedir(d);
    }
};
}  // namespace

extern "C" int QLIBCFileEnumDir(const char *szDir, const char *szPattern, PQLIBSZLIST *ppList, int flags) {
    if (szDir == nullptr || ppList == nullptr || *ppList == nullptr || flags < 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Directory and pattern may point into the list that grows below.
    std::string dirPath, pattern;
    try {
        dirPath = szDir;
        if (szPattern != nullptr) pattern = szPattern;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    const bool matchPattern = szPattern != nullptr;
    DirCloser dir{::opendir(dirPath.c_str())};
    if (dir.d == nullptr) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    bool dirs = (flags & QLIBC_ENUM_DIR) != 0, files = (flags & QLIBC_ENUM_FILE) != 0;
    // Neither bit set means both kinds.
    if (!dirs && !files) dirs = files = true;
    char path[4096];
    while (const struct dirent *e = ::readdir(dir.d)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        int n = std::snprintf(path, sizeof path, "%s/%s", dirPath.c_str(), name);
        // A cut path could name a different entry, so it is not examined.
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
        struct stat st {};
        // stat follows symbolic links, so a link counts as what it points to.
        if (::stat(path, &st) != 0) continue;
        if (!((dirs && S_ISDIR(st.st_mode)) || (files && S_ISREG(st.st_mode)))) continue;
        if (matchPattern && !QLIBCFileLineMatch(name, pattern.c_str(), flags)) continue;
        QLIBCSzListPush(ppList, name);  // a failed push only shortens the list
    }
    // The whole list is counted, with whatever it held before the call.
    return (*ppList)->nItem;
}

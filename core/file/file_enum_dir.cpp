#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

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
    DirCloser dir{::opendir(szDir)};
    if (dir.d == nullptr) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    bool dirs = (flags & QLIBC_ENUM_DIR) != 0, files = (flags & QLIBC_ENUM_FILE) != 0;
    if (!dirs && !files) dirs = files = true;
    char path[4096];
    while (const struct dirent *e = ::readdir(dir.d)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        int n = std::snprintf(path, sizeof path, "%s/%s", szDir, name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
        struct stat st {};
        if (::stat(path, &st) != 0) continue;
        if (!((dirs && S_ISDIR(st.st_mode)) || (files && S_ISREG(st.st_mode)))) continue;
        if (szPattern != nullptr && !QLIBCFileLineMatch(name, szPattern, flags)) continue;
        QLIBCSzListPush(ppList, name);  // a failed push only shortens the list
    }
    return (*ppList)->nItem;
}

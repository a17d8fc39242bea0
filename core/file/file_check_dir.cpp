/*
 * Tells whether an absolute path leads to a directory, following symbolic links; at least one
 * character must come after the slash.
 */
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "qvel/error.h"
#include "qvel/file.h"

extern "C" BOOL QLIBCFileCheckDir(const char *szPath) {
    if (szPath == nullptr || szPath[0] != '/' || std::strlen(szPath) < 2) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return FALSE;
    }
    struct stat st {};
    if (::stat(szPath, &st) != 0) {
        // A missing path is an ordinary FALSE and leaves the last error unchanged.
        if (errno != ENOENT) QLIBC_ERR(ERR_STAT_FAILED);
        return FALSE;
    }
    return S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

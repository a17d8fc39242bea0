/*
 * Tells whether a path leads to a regular file, following symbolic links; directories give FALSE.
 */
#include <sys/stat.h>

#include "qvel/file.h"

extern "C" BOOL QLIBCFileExist(const char *szPath) {
    struct stat st {};
    return szPath != nullptr && ::stat(szPath, &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
}

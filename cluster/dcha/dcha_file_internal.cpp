/*
 * Guards the small key/value files: each access by key first refuses a symbolic link through
 * NotALink, then hands over to the QLIBC file call.
 */
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/support/one_line.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace qvel_dcha {
bool ManagerDirPresent() {
    struct stat st;
    // lstat, not stat, so a link that points to a directory does not count.
    return ::lstat(DCHA_DIR, &st) == 0 && S_ISDIR(st.st_mode);
}

bool NotALink(const char *path) {
    struct stat st;
    // A missing file passes, which lets SetKey go on to the file call for it.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        errno = ELOOP;
        return false;
    }
    return true;
}

int GetKey(const char *path, const char *key, char *buf, int size) {
    if (!NotALink(path)) return -1;
    return QLIBCFileGetKeyValue(path, key, buf, size, 0);
}

int SetKey(const char *path, const char *key, const char *value) {
    if (!NotALink(path)) return -1;
    // The value is written between quotes on one line; a line break inside could add a second key
    // to the file.
    if (!qvel::IsOneLineValue(value)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return QLIBCFileSetKeyValue(path, key, value, kQuotedFormat);
}

int RemoveKey(const char *path, const char *key) {
    if (!NotALink(path)) return -1;
    return QLIBCFileRemoveKey(path, key);
}

BOOL KeyIsYes(const char *path, const char *key) {
    if (!NotALink(path)) return FALSE;
    return QLIBCFileCheckKeyValue(path, key, "yes", FALSE) == TRUE ? TRUE : FALSE;
}

int ToInt(const char *text) {
    long v = std::strtol(text, nullptr, 10);
    // Clamped before the cast: "3000000000" gives 2147483647.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace qvel_dcha

// -r: a small update checks only that the patch is built for this model.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "qvel/file.h"
#include "qvel/support/log.hpp"
#include "modes.hpp"
#include "updater/analysis.h"

namespace updt {
namespace {
// An unreadable version on either side counts as a mismatch, so the caller returns one exit code
// for both cases.
bool UniqueMatches() {
    SYS_VERSION_INFO sysInfo {};
    int code = 0;
    if (UPDTGetSysVersion("/", &sysInfo, &code) != 0) return false;

    // The 16 extra bytes take "/VERSION" and the terminator, even when gszPatchDir is full.
    char path[UPDT_PATCH_DIR_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/%s", gszPatchDir, "VERSION");
    struct stat st {};
    // S_IRUSR looks at the owner's read bit in the mode, not at whether this process may read the
    // file.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IRUSR) == 0 || st.st_size == 0) {
        QLOG_ERR("the file [%s] is not exist", path);
        return false;
    }
    char unique[129] = "";
    if (QLIBCFileGetKeyValue(path, "unique", unique, sizeof unique, 0) <= 0) {
        QLOG_ERR("Fail to Read Patch Unique");
        return false;
    }
    // The terminator takes part in the comparison, so "abc" does not match "abcd".
    if (std::strncmp(sysInfo.szUnique, unique, 128) != 0) {
        QLOG_ERR("Org Unique = [%s], New Unique=[%s]", sysInfo.szUnique, unique);
        return false;
    }
    return true;
}
}  // namespace

int CheckSmallUpdateUnique(void) {
    if (UniqueMatches()) return UPDT_EXIT_SUCCESS;
    QLOG_ERR("fail to analyze smallupdate Unique");
    return UPDT_EXIT_UNIQUE_DIFFERS;
}
}  // namespace updt

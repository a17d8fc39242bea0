/*
 * Checks that a hash was given, then leaves the section rewrite to QLIBCFileModifySection with its
 * fifth argument fixed at 1.
 */
#include "qvel/error.h"
#include "qvel/file.h"

extern "C" int QLIBCFileSetSection(const char *szPath, const char *szSection, const char *szNewName,
                                   PQLIBSZHASH pHash, const char *szFormat) {
    if (pHash == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return QLIBCFileModifySection(szPath, szSection, szNewName, pHash, 1, szFormat);
}

/*
 * Tells whether a single line in memory holds the given key, by the same split that the file
 * functions use; comment lines and failures give FALSE.
 */
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"

extern "C" BOOL QLIBCFileLineKeyMatch(const char *szLine, const char *szKey) {
    if (szLine == nullptr || szKey == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return FALSE;
    }
    try {
        qvel::file::KeyLine kl;
        return qvel::file::LineHasKey(szLine, szKey, kl) ? TRUE : FALSE;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return FALSE;
    }
}

/*
 * Compares a key's stored value with an expected one, ignoring ASCII case; the default answers
 * only for a key that is absent or has nothing after its '=', while a failed lookup gives FALSE.
 */
#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

extern "C" BOOL QLIBCFileCheckKeyValue(const char *szPath, const char *szKey, const char *szValue, BOOL bDefault) {
    if (szPath == nullptr || szKey == nullptr || szValue == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return FALSE;
    }
    char buf[512] = {};
    int r = QLIBCFileGetKeyValue(szPath, szKey, buf, sizeof buf, 0);
    if (r < 0) {
        ::qvel::LogLineLastError(LOG_DEBUG, __FILE_NAME__, __LINE__, "QLIBCFileGetKeyValue(%s) failed ", szKey);
        return FALSE;
    }
    // The length counts the terminating zero, so a value trimmed to "" gives 1 and is still
    // compared.
    if (r == 0) return bDefault;
    return qvel::file::EqualNoCase(buf, szValue) ? TRUE : FALSE;
}

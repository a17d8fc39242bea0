#include <cstring>

#include "qvel/error.h"
#include "qvel/file.h"

extern "C" BOOL QLIBCFileCheckFormat(const char *szFormat) {
    if (szFormat == nullptr) return TRUE;
    // "%s", '=', "%s", "\n": each searched from where the previous one was found.
    const char *p = std::strstr(szFormat, "%s");
    if (p != nullptr) p = std::strchr(p, '=');
    if (p != nullptr) p = std::strstr(p, "%s");
    if (p != nullptr) p = std::strchr(p, '\n');
    if (p == nullptr) {
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return FALSE;
    }
    return TRUE;
}

/*
 * Joins the items with a separator into the caller's buffer and returns the length without the
 * terminator.
 */
#include <cstring>

#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/szlist.h"

extern "C" int QLIBCSzListDump2Str(PQLIBSZLIST pList, const char *szSep, char *szBuf, int cbBuf) {
    if (pList == nullptr || szSep == nullptr || szBuf == nullptr || cbBuf <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        QLOG_ERR("Parameter error");
        return -1;
    }
    // The zeroed buffer supplies the terminator after the last copied item, on failure too.
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    size_t sepLen = std::strlen(szSep);
    size_t total = 0;
    for (int i = 0; i < pList->nItem; ++i) {
        const char *item = pList->pszItem[i];
        size_t len = std::strlen(item);
        size_t add = len + (i > 0 ? sepLen : 0);
        // One byte must stay free for the terminator: "ab" and "cd" joined by "," fit in 6 bytes
        // but fail in 5, where 3 >= 5 - 2.
        if (add >= static_cast<size_t>(cbBuf) - total) {
            QLIBC_ERR(ERR_SIZE_TOO_SMALL);
            return -1;
        }
        if (i > 0 && sepLen > 0) {
            std::memcpy(szBuf + total, szSep, sepLen);
            total += sepLen;
        }
        std::memcpy(szBuf + total, item, len);
        total += len;
    }
    return static_cast<int>(total);
}

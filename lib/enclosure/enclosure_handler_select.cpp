/*
 * Writes the device path of the enclosure's first master expander to the caller's buffer; having
 * no master, or a path that does not fit whole, gives -1.
 */
#include <cstdio>

#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureHandlerSelect(const ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf) {
    if (pEnc == nullptr || szBuf == nullptr || cbBuf <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    for (const EXPANDER_INFO_LIST *e = pEnc->expanderInfoList; e != nullptr; e = e->pNext) {
        if (!e->master) continue;
        const int n = snprintf(szBuf, static_cast<size_t>(cbBuf), "/dev/%s", e->szExpanderDevNode);
        return n >= 0 && n < cbBuf ? 0 : -1;
    }
    return -1;
}

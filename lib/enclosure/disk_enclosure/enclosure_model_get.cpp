#include <cstring>

#include "qvel/enclosure_fw.h"
#include "qvel/error.h"

// The enclosure's model string. A buffer too small for it gets nothing: a
// cut model would name another model.
extern "C" int QVELEnclosureModelGet(ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf) {
    if (pEnc == nullptr || szBuf == nullptr || cbBuf <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    szBuf[0] = '\0';
    const size_t len = strnlen(pEnc->szEnclosureName, sizeof pEnc->szEnclosureName);
    if (len == 0 || len == sizeof pEnc->szEnclosureName) {  // no model, or no end to it
        QLIBC_ERR(ERR_ENC_NOT_SUPPORT);
        return -1;
    }
    if (len >= static_cast<size_t>(cbBuf)) {
        QLIBC_ERR(ERR_STRING_TOO_LONG);
        return -1;
    }
    std::memcpy(szBuf, pEnc->szEnclosureName, len + 1);
    return 0;
}

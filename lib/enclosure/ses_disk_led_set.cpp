/*
 * Sets a disk LED by sending operation 2 of QVELSESSendEncCtl, whose four handled values are the 0
 * to 3 accepted here; elements count from 1.
 */
#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

extern "C" int QVELSESDiskLedSet(const char *szDevPath, int elementIndex, int value) {
    if (szDevPath == nullptr || elementIndex <= 0) return -1;
    if (value < 0 || value > 3) {
        QLOG_ERR_LAST("Invalid arg:%d", value);
        return -1;
    }
    if (QVELSESSendEncCtl(szDevPath, 2, elementIndex, value) == -1) {
        QLOG_ERR_LAST("QVELSESSendEncCtl() failed. path:%s, DevIdx:%d, status:%d", szDevPath, elementIndex, value);
        return -1;
    }
    return 0;
}

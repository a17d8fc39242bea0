/*
 * Sends one firmware image to the SES device of each expander in the enclosure's list.
 */
#include <cstdio>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureFirmwareUpdate(const ENCLOSURE_INFO *pEnc, const char *szImagePath) {
    if (pEnc == nullptr || szImagePath == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Master first, then the slaves, in chain order; stops at the first failure.
    for (const EXPANDER_INFO_LIST *e = pEnc->expanderInfoList; e != nullptr; e = e->pNext) {
        char path[64];
        snprintf(path, sizeof(path), "/dev/%s", e->szExpanderDevNode);
        // Expanders handled before a failure are not rolled back, so -1 can mean a partly updated
        // enclosure. With an empty list the loop does nothing and the call succeeds.
        if (QVELSESFirmwareUpdate(path, szImagePath, 0) != 0) {
            QLOG_ERR_LAST("QVELSESFirmwareUpdate() failed. ");
            return -1;
        }
    }
    return 0;
}

/*
 * Takes the enclosure's firmware version from the first expander marked as master; slaves are not
 * asked, and an enclosure without a master gives -1.
 */
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureFirmwareVersionGet(const ENCLOSURE_INFO *pEnc, unsigned long *pVersion) {
    if (pEnc == nullptr || pVersion == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    for (const EXPANDER_INFO_LIST *e = pEnc->expanderInfoList; e != nullptr; e = e->pNext)
        if (e->master) return QVELEnclosureExpanderFirmwareVersionGet(e->szExpanderName, pVersion);
    QLOG_ERR("failed to find enclosure's master expander chip %llu", pEnc->enclosureUnique);
    return -1;
}

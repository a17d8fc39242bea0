/*
 * Returns the record's wide port count, or -1 for a null record.
 */
#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosurePortCountGet(const ENCLOSURE_INFO *pEnc) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return pEnc->widePortNumber;
}

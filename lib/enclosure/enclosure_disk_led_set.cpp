/*
 * Sets the LED of one disk through the handler stored in the enclosure and passes on its result; a
 * missing handler gives -1.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int QVELEnclosureDiskLedSet(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (pEnc->fpQVELSetEncDisks == nullptr) {
        QLOG_ERR("QVELEnclosureDiskLedSet null fuction.\n");
        return -1;
    }
    return pEnc->fpQVELSetEncDisks(pEnc, order, status);
}

/*
 * Sets the LEDs of all disks through the enclosure's own handler and passes on its result; a
 * missing handler gives -1.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int QVELEnclosureDiskLedSetAll(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (pEnc->fpQVELSetAllEncDisks == nullptr) {
        QLOG_ERR("QVELEnclosureDiskLedSetAll Null fuction.\n");
        return -1;
    }
    return pEnc->fpQVELSetAllEncDisks(pEnc, status);
}

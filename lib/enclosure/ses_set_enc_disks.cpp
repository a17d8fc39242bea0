/*
 * Sets one slot's LED by handing the request to EnclosureDiskLedSetBySES with its last argument
 * FALSE.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int SESSetEncDisks(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return EnclosureDiskLedSetBySES(pEnc, order, status, FALSE);
}

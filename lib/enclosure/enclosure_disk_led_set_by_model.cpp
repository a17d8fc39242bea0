/*
 * Routes a request for one disk LED by enclosure model: blink models take their own function,
 * others the enclosure's stored handler.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int QVELEnclosureDiskLedSetByModel(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (qvel::enclosure::IsBlinkModel(pEnc->modelID)) return EnclosureDiskLedSetWithModelBlink(pEnc, order, status);
    return QVELEnclosureDiskLedSet(pEnc, order, status);
}

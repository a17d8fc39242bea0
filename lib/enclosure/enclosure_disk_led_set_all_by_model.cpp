/*
 * Routes a request for all disk LEDs by enclosure model: blink models take their own function,
 * others the enclosure's stored handler.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int QVELEnclosureDiskLedSetAllByModel(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (qvel::enclosure::IsBlinkModel(pEnc->modelID)) return EnclosureDiskLedSetAllWithModelBlink(pEnc, status);
    return QVELEnclosureDiskLedSetAll(pEnc, status);
}

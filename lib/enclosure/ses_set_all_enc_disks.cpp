/*
 * Sets one LED status on slots 1 to diskMax in order, stopping at the first failure, so earlier
 * slots keep the new status.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int SESSetAllEncDisks(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    for (int order = 1; order <= pEnc->diskMax; ++order) {
        if (SESSetEncDisks(pEnc, order, status) != 0) {
            QLOG_ERR_LAST_AS(qvel::enclosure::kLedAllLog, "Set enclosure disk led failed. ");
            return -1;
        }
    }
    return 0;
}

/*
 * Sets one LED status on all occupied slots of an enclosure through the setter stored in the
 * record; slot failures are logged and the result is still 0.
 */
#include "disk_led_internal.hpp"
#include "qvel/error.h"

extern "C" int HostSetAllEncDisks(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status) {
    // A null diskId is accepted while diskMax is 0, since the loop then never reads it.
    if (pEnc == nullptr || (pEnc->diskMax > 0 && pEnc->diskId == nullptr)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Sets what it can: a failing slot does not stop the others.
    for (int order = 1; order <= pEnc->diskMax; ++order) {
        const int disk = pEnc->diskId[order - 1];
        if (disk == 0) continue;
        // Without a setter each occupied slot counts as failed.
        const int rc = pEnc->fpQVELSetEncDisks != nullptr ? pEnc->fpQVELSetEncDisks(pEnc, order, status) : -1;
        if (rc == -1)
            QLOG_ERR_AS(qvel::enclosure::kLedAllLog, "QVELSESDiskLedSet() failed  path:/dev/sas%d, order:%d, status:%d",
                        disk, order, static_cast<int>(status));
    }
    return 0;
}

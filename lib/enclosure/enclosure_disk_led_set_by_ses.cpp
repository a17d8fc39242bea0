/*
 * Sets one disk LED through the SES device of the expander that serves the disk. The status
 * becomes a number for the SES call, then the expander list is searched for the first one whose
 * spec maps the disk order to an array element.
 */
#include <cstdio>

#include "disk_led_internal.hpp"
#include "qvel/error.h"

using qvel::enclosure::kLedLog;

extern "C" int EnclosureDiskLedSetBySES(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status, BOOL blink) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int value;
    switch (status) {
    case DISK_LED_OFF: value = 0; break;
    // Only green has a blinking form, so blink is ignored for off and orange.
    case DISK_LED_GREEN_SOLID: value = blink ? 3 : 1; break;
    case DISK_LED_ORANGE_SOLID: value = 2; break;
    default: QLOG_ERR_LAST_AS(kLedLog, "Invalid arg:%d", static_cast<int>(status)); return -1;
    }
    for (const EXPANDER_INFO_LIST *e = pEnc->expanderInfoList; e != nullptr; e = e->pNext) {
        const int element = QVELEnclosureDiskOrderToArrayElementIndex(e->expanderID, order);
        // Elements count from 1, so anything lower means this expander does not serve the disk and
        // the next one is tried.
        if (element <= 0) continue;
        char path[64];
        snprintf(path, sizeof(path), "/dev/%s", e->szExpanderDevNode);
        if (QVELSESDiskLedSet(path, element, value) != 0) {
            QLOG_ERR_LAST_AS(kLedLog, "QVELSESDiskLedSet() failed. path:%s order:%d, status:%d", path, order, value);
            return -1;
        }
        return 0;
    }
    QLOG_ERR_AS(kLedLog,
                "QVELEnclosureDiskOrderToArrayElementIndex() faied to get corresponding sesElement of disk:%d", order);
    return -1;
}

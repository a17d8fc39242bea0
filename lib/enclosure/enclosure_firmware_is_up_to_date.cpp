/*
 * Compares the firmware version read from an enclosure with the one its expander spec requires. A
 * spec version of 0 asks for none and accepts whatever is installed. When a step fails the result
 * is -1 and the caller's flag keeps its old value.
 */
#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureExpanderFirmwareIsUpToDate(const ENCLOSURE_INFO *pEnc, BOOL *pUpToDate) {
    if (pEnc == nullptr || pUpToDate == nullptr) {
        QLOG_ERR("Bad parameter");
        return -1;
    }
    // A pseudo enclosure counts as current at once, before the steps below that need an expander.
    if (pEnc->blPseudoEnc) {
        *pUpToDate = TRUE;
        return 0;
    }
    unsigned long version = 0;
    if (QVELEnclosureFirmwareVersionGet(pEnc, &version) != 0) {
        QLOG_ERR("Failed to get enclosure firmware version: %llu", pEnc->enclosureUnique);
        return -1;
    }
    if (pEnc->expanderInfoList == nullptr) {
        QLOG_ERR("There's no expanderInfoList: %llu", pEnc->enclosureUnique);
        return -1;
    }
    sas_expander_module_t *spec = nullptr;
    const QVEL_SAS_EXPANDER_MODEL_ID id = pEnc->expanderInfoList->expanderID;
    if (QVELEnclosureExpanderSpecGet(id, &spec) != 0 || spec == nullptr) {
        QLOG_ERR("Failed to get model spec: %d", static_cast<int>(id));
        return -1;
    }
    // Only the required version is current; a newer one is not either.
    *pUpToDate = spec->fwVersion == 0 || spec->fwVersion == version ? TRUE : FALSE;
    // The spec is a temporary copy, so it is freed once the comparison is done.
    QVELEnclosureExpanderSpecFree(spec);
    return 0;
}

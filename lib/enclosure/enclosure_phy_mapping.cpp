/*
 * Finds what a phy of an expander model is used for; -1 means no spec, no map or a phy out of
 * range.
 */
#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureExpanderPhyMapping(QVEL_SAS_EXPANDER_MODEL_ID modelId, int phy) {
    sas_expander_module_t *spec = nullptr;
    if (QVELEnclosureExpanderSpecGet(modelId, &spec) != 0) return -1;
    int usage = -1;
    if (phy < 0 || phy >= spec->phyNumber || spec->modelPhyMap == nullptr)
        QLIBC_ERR(ERR_BAD_PARAMETERS);
    else
        usage = spec->modelPhyMap[phy];
    // The usage was copied out before this.
    QVELEnclosureExpanderSpecFree(spec);
    return usage;
}

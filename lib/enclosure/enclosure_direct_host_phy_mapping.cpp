/*
 * Answers what one phy of an adapter model is used for, from a temporary spec that is freed on
 * both paths; an unknown model or an out-of-range phy gives -1.
 */
#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureHostPhyMappingGet(QVEL_SAS_HBA_MODEL_ID modelId, int phy) {
    sas_hba_module_t *spec = nullptr;
    if (QVELEnclosureHostSpecGet(modelId, &spec) != 0) return -1;
    int usage = -1;
    if (phy < 0 || phy >= spec->phyNumber || spec->phyMap == nullptr)
        QLIBC_ERR(ERR_BAD_PARAMETERS);
    else
        usage = spec->phyMap[phy];
    QVELEnclosureHostSpecFree(spec);
    return usage;
}

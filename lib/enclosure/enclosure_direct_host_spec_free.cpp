/*
 * Frees an adapter spec together with its phy map; null is ignored.
 */
#include <cstdlib>

#include "qvel/enclosure.h"

extern "C" void QVELEnclosureHostSpecFree(sas_hba_module_t *pSpec) {
    if (pSpec == nullptr) return;
    std::free(pSpec->phyMap);
    std::free(pSpec);
}

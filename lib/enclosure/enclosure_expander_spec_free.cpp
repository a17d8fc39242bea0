/*
 * Frees an expander spec with the three arrays it owns; null is ignored, and so are arrays that
 * were not allocated.
 */
#include <cstdlib>

#include "qvel/enclosure.h"

extern "C" void QVELEnclosureExpanderSpecFree(sas_expander_module_t *pSpec) {
    if (pSpec == nullptr) return;
    std::free(pSpec->modelPhyMap);
    std::free(pSpec->arrayDevMap);
    std::free(pSpec->encPortType);
    std::free(pSpec);
}

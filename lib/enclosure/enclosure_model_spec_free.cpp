/*
 * Frees the struct alone, because szModelName points into a static table.
 */
#include <cstdlib>

#include "qvel/enclosure.h"

extern "C" void QVELEnclosureModelSpecFree(sas_enclosure_model_t *pSpec) { std::free(pSpec); }

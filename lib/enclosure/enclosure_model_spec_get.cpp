/*
 * Looks up the fixed properties of an enclosure model in a static table and hands them out as a
 * heap copy. The caller releases the copy with QVELEnclosureModelSpecFree. An unknown model and a
 * failed allocation both return -1 with *ppSpec set to null.
 */
#include <cstdlib>

#include "qvel/enclosure.h"
#include "qvel/error.h"

namespace {

// One model's properties. The table fills it by position, so a changed member order must be
// carried through each row.
struct Row {
    QVEL_SAS_ENC_MODEL_ID id;
    const char *name;
    int fans, fanModules;
    QVEL_SAS_ENC_FAN_CTRL fanCtrl;
    int psus;
    QVEL_SAS_ENC_POWER_CTRL powerCtrl;
    // Sizes of the arrays QVELEnclosureInfoInit allocates, with the internal flag between them;
    // zero means no array.
    int diskMax, widePorts, internal, cache;
};

// Short names that keep the table rows on one line.
constexpr QVEL_SAS_ENC_FAN_CTRL F0 = QVEL_SAS_ENC_FAN_CTRL_NONE;
constexpr QVEL_SAS_ENC_FAN_CTRL F1 = QVEL_SAS_ENC_FAN_CTRL_SES;
constexpr QVEL_SAS_ENC_POWER_CTRL P0 = QVEL_SAS_ENC_POWER_CTRL_NONE;
constexpr QVEL_SAS_ENC_POWER_CTRL P1 = QVEL_SAS_ENC_POWER_CTRL_ON_OFF;

// Searched from the top by id, so the order is free but ids must be unique. QVEL_VBM4852sas reads
// as 8 fans in 4 modules under SES control, 2 power units with on/off control, 12 disks, 2 wide
// ports, not internal, no cache slots.
const Row kRows[] = {
    {QVEL_KT52740qep, "Quarvell-KT52740qe+", 0, 0, F0, 0, P0, 10, 2, 1, 2},
    {QVEL_VB4850sas, "Quarvell-VB4850sas", 4, 0, F1, 2, P0, 12, 4, 0, 0},
    {QVEL_VBM4852sas, "Quarvell-VBM4852sas", 8, 4, F1, 2, P1, 12, 2, 0, 0},
    {QVEL_KT63925qep, "Quarvell-KT63925qe+", 0, 0, F0, 0, P0, 12, 2, 1, 0},
    {QVEL_KT63925Mqep, "Quarvell-KT63925Mqe+", 0, 0, F0, 0, P0, 12, 2, 1, 0},
    {QVEL_VB4853sas, "Quarvell-VB4853sas", 4, 0, F1, 2, P1, 12, 4, 0, 0},
    {QVEL_KTM63925qep, "Quarvell-KTM63925qe+", 0, 0, F0, 0, P0, 12, 2, 1, 0},
    {QVEL_KT63928qep, "Quarvell-KT63928qe+", 0, 0, F0, 0, P0, 12, 1, 1, 0},
    {QVEL_VB4854sas, "Quarvell-VB4854sas", 8, 4, F1, 2, P0, 12, 2, 0, 0},
    {QVEL_VB7054sas, "Quarvell-VB7054sas", 8, 4, F1, 2, P0, 24, 2, 0, 0},
    {QVEL_VBM4856sas, "Quarvell-VBM4856sas", 8, 4, F1, 2, P0, 12, 2, 0, 0},
    {QVEL_PW7192, "Quarvell-PW7192", 0, 0, F0, 0, P0, 12, 1, 1, 0},
    {QVEL_PW7195, "Quarvell-PW7195", 0, 0, F0, 0, P0, 12, 1, 1, 0},
    {QVEL_GC5197, "Quarvell-GC5197", 0, 0, F0, 0, P0, 60, 1, 1, 0},
    {QVEL_LN7938, "Quarvell-LN7938", 0, 0, F0, 0, P0, 24, 1, 1, 0},
    {QVEL_LN5638, "Quarvell-LN5638", 0, 0, F0, 0, P0, 24, 1, 1, 0},
    {QVEL_VEMLOK, "Quarvell-Vemlok", 0, 0, F0, 0, P0, 12, 1, 1, 0},
    {QVEL_LN7292, "Quarvell-LN7292", 0, 0, F0, 0, P0, 24, 1, 1, 0},
    {QVEL_LN7295, "Quarvell-LN7295", 0, 0, F0, 0, P0, 24, 1, 1, 0},
    {QVEL_PW7185m, "Quarvell-PW7185m", 0, 0, F0, 0, P0, 12, 1, 1, 0},
    {QVEL_ZJ7058, "Quarvell-ZJ7058", 4, 0, F1, 2, P0, 24, 2, 0, 0},
};

}  // namespace

extern "C" int QVELEnclosureModelSpecGet(QVEL_SAS_ENC_MODEL_ID modelId, sas_enclosure_model_t **ppSpec) {
    if (ppSpec == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    auto *spec = static_cast<sas_enclosure_model_t *>(std::calloc(1, sizeof(sas_enclosure_model_t)));
    if (spec == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        *ppSpec = nullptr;
        return -1;
    }
    for (const Row &r : kRows) {
        if (r.id != modelId) continue;
        spec->fanNumber = r.fans;
        spec->fanModuleNumber = r.fanModules;
        spec->fanCtrl = r.fanCtrl;
        spec->powerNumber = r.psus;
        spec->powerCtrl = r.powerCtrl;
        spec->diskMax = r.diskMax;
        spec->widePortNumber = r.widePorts;
        spec->modelID = r.id;
        // Points at the table's string literal, which outlives the spec.
        spec->szModelName = r.name;
        spec->isInternal = r.internal;
        spec->cacheMax = r.cache;
        *ppSpec = spec;
        return 0;
    }
    std::free(spec);  // no row: the caller logs
    *ppSpec = nullptr;
    return -1;
}

/*
 * Maps a host-adapter id to its enclosure model through a table; ids outside 1 to 22 give
 * QVEL_SAS_MODEL_ID_UNKNOWN.
 */
#include "qvel/enclosure.h"

extern "C" QVEL_SAS_ENC_MODEL_ID QVELEnclosureModelIdFromHBAIDGet(QVEL_SAS_HBA_MODEL_ID hbaId) {
    // enclosure model of host-adapter ids 1 to 22
    static const QVEL_SAS_ENC_MODEL_ID kModels[] = {
        QVEL_LN7938,  QVEL_LN7938, QVEL_LN7938, QVEL_LN7938, QVEL_KT63928qep, QVEL_VEMLOK, QVEL_PW7185m,
        QVEL_PW7185m, QVEL_LN5638, QVEL_LN5638, QVEL_LN9192, QVEL_LN9192,     QVEL_PW7192, QVEL_PW7195,
        QVEL_LN7292,  QVEL_LN7292, QVEL_LN7295, QVEL_LN7295, QVEL_GC5197,     QVEL_PW9187, QVEL_GC8297,
        QVEL_GC8297,
    };
    int id = static_cast<int>(hbaId);
    if (id < 1 || id > static_cast<int>(sizeof kModels / sizeof kModels[0])) return QVEL_SAS_MODEL_ID_UNKNOWN;
    // Ids start at 1, so id 5 reads kModels[4], QVEL_KT63928qep; reordering entries would change
    // the mapping.
    return kModels[id - 1];
}

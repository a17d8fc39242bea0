// What the disk LED functions share.
#pragma once
#include "log_as.hpp"
#include "qvel/enclosure.h"

namespace qvel::enclosure {
// Models whose "green solid" is shown with the do-not-remove bit.
inline bool IsBlinkModel(QVEL_SAS_ENC_MODEL_ID model) {
    switch (model) {
    case QVEL_VB4854sas:
    case QVEL_VB7054sas:
    case QVEL_VBM4856sas:
    case QVEL_GC8297:
    case QVEL_VB9368sas:
    case QVEL_ZJ7058: return true;
    default: return false;
    }
}
}  // namespace qvel::enclosure

/*
 * Builds an empty ENCLOSURE_INFO sized for one enclosure model. The model's spec gives the counts,
 * the arrays are allocated from them, and the scalar fields are copied last. Each failure returns
 * -1 with *ppEnc untouched; on success the caller owns the record.
 */
#include <cstdio>
#include <cstdlib>

#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureInfoInit(ENCLOSURE_INFO **ppEnc, QVEL_SAS_ENC_MODEL_ID modelId) {
    if (ppEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    sas_enclosure_model_t *spec = nullptr;
    if (QVELEnclosureModelSpecGet(modelId, &spec) != 0) return -1;

    auto *enc = static_cast<ENCLOSURE_INFO *>(std::calloc(1, sizeof(ENCLOSURE_INFO)));
    bool ok = enc != nullptr;
    // A count of zero leaves the array pointer null, so users of the record test the pointer as
    // well as the count. QVEL_KT52740qep gets 10 disk ids, 2 wide ports and 2 cache ids.
    if (ok && spec->diskMax != 0) {
        enc->diskId = static_cast<int *>(std::calloc(static_cast<size_t>(spec->diskMax), sizeof(int)));
        ok = enc->diskId != nullptr;
    }
    if (ok && spec->widePortNumber != 0) {
        enc->widePortInfo =
            static_cast<WIDEPORT_INFO *>(std::calloc(static_cast<size_t>(spec->widePortNumber), sizeof(WIDEPORT_INFO)));
        ok = enc->widePortInfo != nullptr;
        // calloc leaves the flag zero, so each port is marked valid here.
        for (int k = 0; ok && k < spec->widePortNumber; ++k) enc->widePortInfo[k].blLinkIsValid = TRUE;
    }
    if (ok && spec->cacheMax != 0) {
        enc->cacheId = static_cast<int *>(std::calloc(static_cast<size_t>(spec->cacheMax), sizeof(int)));
        ok = enc->cacheId != nullptr;
    }
    if (!ok) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        QVELEnclosureInfoFree(enc);
        QVELEnclosureModelSpecFree(spec);
        return -1;
    }
    enc->isInternal = spec->isInternal;
    enc->modelID = spec->modelID;
    enc->fanNumber = spec->fanNumber;
    enc->fanModuleNumber = spec->fanModuleNumber;
    enc->fanCtrl = spec->fanCtrl;
    enc->powerNumber = spec->powerNumber;
    enc->powerCtrl = spec->powerCtrl;
    enc->diskMax = spec->diskMax;
    enc->widePortNumber = spec->widePortNumber;
    enc->cacheMax = spec->cacheMax;
    // The name is copied, cut to the field if too long, because the spec is freed next.
    std::snprintf(enc->szEnclosureName, sizeof enc->szEnclosureName, "%s", spec->szModelName);
    QVELEnclosureModelSpecFree(spec);
    *ppEnc = enc;
    return 0;
}

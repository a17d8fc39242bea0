/*
 * Resolves the enclosure to a handler path and passes that path with the image to the SES firmware
 * update, so no update is attempted when the arguments or the lookup fail.
 */
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureConfigUpdate(const ENCLOSURE_INFO *pEnc, const char *szImagePath) {
    if (pEnc == nullptr || szImagePath == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char path[64];
    if (QVELEnclosureHandlerSelect(pEnc, path, sizeof(path)) != 0) {
        QLOG_ERR_LAST("QVELEnclosureHandlerSelect() failed. ");
        return -1;
    }
    if (QVELSESFirmwareUpdate(path, szImagePath, 1) != 0) {
        QLOG_ERR_LAST("QVELSESFirmwareUpdate() failed. ");
        return -1;
    }
    return 0;
}

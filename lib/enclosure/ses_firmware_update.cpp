/*
 * Sends a firmware image through QVELSESWriteBuffer with a fixed mode, passing its result on
 * unchanged.
 */
#include "qvel/enclosure.h"

namespace {
constexpr int kDownloadSaveDeferActivate = 0x0E;
}  // namespace

extern "C" int QVELSESFirmwareUpdate(const char *szDevPath, const char *szImagePath, int bufferId) {
    return QVELSESWriteBuffer(szDevPath, szImagePath, kDownloadSaveDeferActivate, bufferId);
}

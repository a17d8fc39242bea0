/*
 * Loads a firmware image wholly into memory and writes it to a device buffer with a single WRITE
 * BUFFER command. The image is read and its size checked before the device is opened, so a bad
 * file never reaches the device. Every failure is reported as -1; the device's own result code
 * only selects the log line.
 */
#include <fcntl.h>
#include <memory>
#include <new>
#include <scsi/sg_lib.h>

#include "device_fd.hpp"
#include "firmware/image_io.hpp"
#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

namespace {
constexpr int kImageMax = 0x800000;  // an image must be smaller
}  // namespace

extern "C" int QVELSESWriteBuffer(const char *szDevPath, const char *szImagePath, int mode, int bufferId) {
    if (szDevPath == nullptr) return -1;
    if (bufferId != 0 && bufferId != 1) {
        QLOG_ERR_LAST("firmware type is not supported, device:%s", szDevPath);
        return -1;
    }
    // The mode field of the command is five bits wide, hence the limit of 0x1F.
    if (mode < 0 || mode > 0x1F) {
        QLOG_ERR_LAST("Write buffer mode %d is not supported, device:%s", mode, szDevPath);
        return -1;
    }
    if (szImagePath == nullptr) return -1;
    // The nothrow form turns a failed allocation into a null pointer, so no exception leaves this
    // C entry point.
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kImageMax]());
    if (!buf) {
        QLOG_ERR_LAST("failed to allocate memory for buffer");
        return -1;
    }
    int size = 0;
    {
        // The block closes the image file before the device is opened.
        const qvel::enclosure::DeviceFd image(szImagePath, O_RDONLY);
        if (!image) {
            QLOG_ERR_LAST("failed to open firmware file:%s", szImagePath);
            return -1;
        }
        // To the end of the image, or up to the limit, which no image reaches.
        const ssize_t n = qvel::enclosure::ReadUpTo(image.get(), buf.get(), kImageMax);
        if (n < 0) {
            QLOG_ERR_LAST("failed to read from firmware file:%s", szImagePath);
            return -1;
        }
        size = static_cast<int>(n);
        if (size == 0) {
            QLOG_ERR_LAST("firmware file %s is empty", szImagePath);
            return -1;
        }
        // The read stops at the limit, so a size equal to it means the file is that large or
        // larger. The biggest accepted image has 8388607 bytes.
        if (size >= kImageMax) {
            QLOG_ERR_LAST("firmware %s size should smaller than %d", szImagePath, kImageMax);
            return -1;
        }
    }
    const qvel::enclosure::DeviceFd dev(szDevPath, O_RDWR | O_NONBLOCK);
    if (!dev) {
        QLOG_ERR_LAST("failed to open device %s", szDevPath);
        return -1;
    }
    // The whole image goes out from offset 0, with size as its length.
    const int res = qvel::enclosure::Devices().writeBuffer(dev.get(), mode, bufferId, 0, buf.get(), size, true, 0);
    switch (res) {
    case 0: return 0;
    case SG_LIB_CAT_NOT_READY: QLOG_ERR_LAST("Write buffer failed, device not ready, device:%s", szDevPath); break;
    case SG_LIB_CAT_UNIT_ATTENTION: QLOG_ERR_LAST("Write buffer not done, unit attention, device:%s", szDevPath); break;
    case SG_LIB_CAT_ABORTED_COMMAND: QLOG_ERR_LAST("Write buffer, aborted command, device:%s", szDevPath); break;
    case SG_LIB_CAT_INVALID_OP: QLOG_ERR_LAST("Write buffer command not supported, device:%s", szDevPath); break;
    case SG_LIB_CAT_ILLEGAL_REQ: QLOG_ERR_LAST("bad field in Write buffer cdb, device:%s", szDevPath); break;
    default: QLOG_ERR_LAST("Write buffer failed res=%d, device:%s", res, szDevPath); break;
    }
    return -1;
}

/*
 * Sets the LED of one disk behind a host adapter by turning the slot's order into a /dev/sas node
 * and sending that node an ioctl.
 */
#include <cstdint>
#include <cstdio>
#include <fcntl.h>

#include "device_fd.hpp"
#include "disk_led_internal.hpp"
#include "qvel/error.h"

namespace {
constexpr unsigned long kDiskLedRequest = 0x1293;
}  // namespace

using qvel::enclosure::kLedLog;

extern "C" int HostSetEncDisks(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status) {
    // Orders count from 1, so order 1 reads diskId[0].
    if (pEnc == nullptr || order < 1 || order > pEnc->diskMax || pEnc->diskId == nullptr || status < DISK_LED_OFF ||
        status > DISK_LED_GREEN_BLINK) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const int disk = pEnc->diskId[order - 1];
    // An empty slot is a success and no device is opened.
    if (disk == 0) return 0;
    char path[64];
    snprintf(path, sizeof(path), "/dev/sas%d", disk);
    const qvel::enclosure::DeviceFd fd(path, O_RDWR);
    if (!fd) {
        QLOG_ERR_AS(kLedLog, "Fail to open  %s", path);
        return -1;
    }
    // The driver gets the status itself in the pointer argument, not the address of a variable.
    const int rc = qvel::enclosure::Devices().ioctl(fd.get(), kDiskLedRequest,
                                                    reinterpret_cast<void *>(static_cast<uintptr_t>(status)));
    if (rc < 0) QLOG_ERR_AS(kLedLog, "ioctl fail on %s status:%d\n", path, static_cast<int>(status));
    return rc;
}

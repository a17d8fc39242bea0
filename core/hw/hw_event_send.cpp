/*
 * Forwards a hardware event to the board, either over the second serial line or as a record in a
 * BIOS device ioctl, as the configuration decides. An event that has a character for the USB
 * serial device is then also written there if the model supports it. A failure of that extra write
 * turns the result into -1 even when the first route succeeded.
 */
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include "hw_internal.hpp"
#include "qvel/conf.h"
#include "qvel/disk.h"
#include "qvel/proc.h"
#include "qvel/support/raii.hpp"

static_assert(sizeof(BIOS_EVENT_RECORD) == 144, "BIOS event record is 144 bytes");
static_assert(offsetof(BIOS_EVENT_RECORD, rgData) == 16, "event data follows code and length");
// _IOWR packs the record's size into the request number, so a record of another size would no
// longer match.
static_assert(_IOWR('K', 0x01, BIOS_EVENT_RECORD) == BIOS_IOC_EVENT_SEND, "event request number");

namespace {
using qvel::hw::Devices;

int SendUart2(int event) {
    qvel::hw::Uart2Command cmd = qvel::hw::Uart2CommandFor(event);
    // The pause comes before the open and blocks the calling thread: event 0x5301 waits 1200000
    // microseconds, or 1.2 seconds.
    if (cmd.pauseUsec != 0) usleep(cmd.pauseUsec);
    qvel::UniqueFd fd(Devices().open(QVEL_UART2_DEVICE_PATH, O_RDWR | O_NOCTTY));
    if (!fd) {
        // errno is saved first because the logging calls may change it.
        int err = errno;
        syslog(LOG_ERR, "open uart2 error, error=(%d)%s", err, strerror(err));
        return -1;
    }
    if (QVELUartSetup(fd.get()) < 0) return -1;
    if (QLIBCProcWrite(fd.get(), cmd.chars.data(), cmd.chars.size()) <= 0) {
        int err = errno;
        syslog(LOG_ERR, "write to uart2 error, error=(%d)%s", err, strerror(err));
        return -1;
    }
    return 0;
}

int SendBios(int event, int dataLen, const char *data) {
    BIOS_EVENT_RECORD rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.llEvent = event;
    rec.llDataLen = dataLen;
    if (data != nullptr) {
        // The cast cannot wrap, since QVELHwEventSend passes on no negative length.
        size_t n = std::min<size_t>(static_cast<size_t>(dataLen), BIOS_EVENT_DATA_SIZE - 1);
        // Text: copying stops at a zero byte; the last byte stays the terminator.
        std::strncpy(rec.rgData, data, n);
    }
    qvel::UniqueFd fd(QVELBiosDeviceOpen());
    if (!fd) return -1;
    return Devices().ioctl(fd.get(), BIOS_IOC_EVENT_SEND, &rec);
}

// Read once per process: the model does not change while it runs.
bool SupportCdcAcm() {
    static const bool supported = QLIBCConfCheckYes("support_acm") == TRUE;
    return supported;
}

int SendCdcAcm(char c) {
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    qvel::UniqueFd fd(Devices().open(QVEL_CDC_ACM_DEVICE_PATH, O_RDWR | O_NONBLOCK | O_NOCTTY));
    if (!fd || QLIBCProcWrite(fd.get(), &c, 1) <= 0) {
        syslog(LOG_ERR, "open CdcAcm error.");
        return -1;
    }
    return 0;
}
}  // namespace

extern "C" int QVELHwEventSend(int event, int dataLen, const char *data) {
    if (dataLen != 0 && data == nullptr) return -1;
    int ret = 0;
    // A negative length only skips the line to the micro-controller.
    if (dataLen >= 0) ret = QLIBCConfSupportUart2() ? SendUart2(event) : SendBios(event, dataLen, data);
    char acm = qvel::hw::CdcAcmCharFor(event);
    if (acm != 0 && SupportCdcAcm() && SendCdcAcm(acm) < 0) ret = -1;
    return ret;
}

// SMP through the host adapter driver's management node: the driver's command
// request carries an SMP passthrough message to the expander at the target's
// SAS address. Only the "mpt" interface (the mpt2sas driver) exists here.
#include "smp_initiator.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qvel::enclosure {
namespace {
// The driver's interface, as its management ioctl expects it.
struct Mpt2IoctlHeader {
    uint32_t iocNumber;
    uint32_t portNumber;
    uint32_t maxDataSize;
};
struct Mpt2IoctlCommand {
    Mpt2IoctlHeader hdr;
    uint32_t timeout;
    void *replyFrameBufPtr;
    void *dataInBufPtr;
    void *dataOutBufPtr;
    void *senseDataPtr;
    uint32_t maxReplyBytes;
    uint32_t dataInSize;
    uint32_t dataOutSize;
    uint32_t maxSenseBytes;
    uint32_t dataSgeOffset;
    uint8_t mf[1];  // the request message frame, as long as the adapter's frames
};
constexpr unsigned long kMpt2Command = _IOWR('L', 20, Mpt2IoctlCommand);

// The command with room for a whole request frame after it.
struct CommandWithFrame {
    Mpt2IoctlCommand cmd;
    uint8_t room[256];
};

constexpr uint8_t kFunctionSmpPassthrough = 0x1A;
constexpr int kSgeOffset = 0x20;  // the frame's SGL; the driver builds it from the buffers
constexpr int kReplyIocStatus = 0x0E;
constexpr int kReplySasStatus = 0x0D;
constexpr int kReplyResponseLen = 0x04;
constexpr int kCrcLen = 4;  // the SMP frame's CRC: added and checked by the adapter
constexpr uint32_t kTimeoutSeconds = 10;

void Le16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

int SmpInitiatorOpen(const char *devicePath, int subvalue, const char *interfaceName, unsigned long long sasAddress,
                     SmpTarget *target, int) {
    if (devicePath == nullptr || target == nullptr || interfaceName == nullptr ||
        std::strcmp(interfaceName, "mpt") != 0 || subvalue < 0) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(devicePath, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    *target = SmpTarget{};
    target->fd = fd;
    target->subvalue = subvalue;
    target->sasAddress = sasAddress;
    std::strncpy(target->interfaceName, interfaceName, sizeof(target->interfaceName) - 1);
    return 0;
}

int SmpSendRequest(const SmpTarget *target, SmpRequest *request, int) {
    if (target == nullptr || target->fd < 0 || request == nullptr || request->request == nullptr ||
        request->response == nullptr || request->requestLen <= kCrcLen || request->responseLen <= kCrcLen ||
        request->requestLen - kCrcLen > 0xFFFF) {
        errno = EINVAL;
        return -1;
    }
    request->actualResponseLen = 0;
    request->transportError = 0;

    CommandWithFrame c{};
    uint8_t reply[64] = {};
    uint8_t *mf = c.cmd.mf;
    mf[0x01] = 0xFF;  // any physical port
    mf[0x03] = kFunctionSmpPassthrough;
    Le16(mf + 0x04, static_cast<uint32_t>(request->requestLen - kCrcLen));
    for (int i = 0; i < 8; ++i) mf[0x10 + i] = static_cast<uint8_t>(target->sasAddress >> (8 * i));

    c.cmd.hdr.iocNumber = static_cast<uint32_t>(target->subvalue);
    c.cmd.timeout = kTimeoutSeconds;
    c.cmd.replyFrameBufPtr = reply;
    c.cmd.maxReplyBytes = sizeof(reply);
    c.cmd.dataOutBufPtr = const_cast<unsigned char *>(request->request);
    c.cmd.dataOutSize = static_cast<uint32_t>(request->requestLen - kCrcLen);
    c.cmd.dataInBufPtr = request->response;
    c.cmd.dataInSize = static_cast<uint32_t>(request->responseLen - kCrcLen);
    c.cmd.dataSgeOffset = kSgeOffset / 4;
    if (::ioctl(target->fd, kMpt2Command, &c) < 0) return -1;

    const uint32_t iocStatus = (reply[kReplyIocStatus] | reply[kReplyIocStatus + 1] << 8) & 0x7FFF;
    if (iocStatus != 0) {
        request->transportError = static_cast<int>(iocStatus);
        return 0;
    }
    if (reply[kReplySasStatus] != 0) {
        request->transportError = reply[kReplySasStatus];
        return 0;
    }
    const int len = reply[kReplyResponseLen] | reply[kReplyResponseLen + 1] << 8;
    request->actualResponseLen = len > request->responseLen ? request->responseLen : len;
    return 0;
}

int SmpInitiatorClose(SmpTarget *target) {
    if (target == nullptr || target->fd < 0) return 0;
    const int rc = ::close(target->fd);
    target->fd = -1;
    return rc == 0 ? 0 : -1;
}
}  // namespace qvel::enclosure

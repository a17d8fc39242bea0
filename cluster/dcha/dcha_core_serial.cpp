// Serial numbers of a dual-controller box: the pair's as configured, else
// the controller's own from the kernel.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qvel/conf.h"
#include "qvel/error.h"
#include "qvel/support/raii.hpp"

// Finds a serial number by trying the HA configuration first and the kernel's entry second.
// QVELDCHAGetSerialNumber makes that choice for the pair, while the other calls read one source
// each. All kernel reads end in DCHAGetKernelSerial, which fills the caller's buffer with a
// terminated text.
#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
// At most 35 bytes are read; the last byte stays zero and terminates the text.
constexpr int kSerialBuf = 36;

const char *KernelEntry(int kind) {
    switch (kind) {
    case 0: return "/proc/sys/kernel/qvel_serial";
    case 1: return "/proc/sys/kernel/qvel_custom_serial";
    default: return nullptr;
    }
}

ssize_t ReadSome(int fd, char *buf, size_t len) {
    ssize_t n;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}
}  // namespace

// Kind 0 is the original serial, 1 the custom one; another kind gives -1.
extern "C" int DCHAGetKernelSerial(char *buf, int size, int kind) {
    if (buf == nullptr || size < 1) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char *path = KernelEntry(kind);
    if (path == nullptr) return -1;
    qvel::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    char text[kSerialBuf] = {};
    if (ReadSome(fd.get(), text, sizeof text - 1) < 0) return -1;
    size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
    // Strictly less, to leave room for the terminator: 13 characters need a size of 14.
    if (len < static_cast<size_t>(size)) {
        std::memcpy(buf, text, len + 1);
        return 0;
    }
    // Too long for the caller: an empty serial rather than a cut one.
    std::memset(buf, 0, static_cast<size_t>(size));
    // The result stays 0 here, so a caller that must have a serial also has to test for an empty
    // text.
    QLIBC_ERR(ERR_BAD_PARAMETERS);
    return 0;
}

extern "C" int DCHAGetOriginalSerial(char *buf, int size) { return DCHAGetKernelSerial(buf, size, 0); }

extern "C" int DCHAGetCustomSerial(char *buf, int size) { return DCHAGetKernelSerial(buf, size, 1); }

// No fallback to the kernel, whose entries describe this controller and not the other one.
extern "C" int DCHAGetRemoteSerial(char *buf, int size) {
    return DCHAGetHAConf(DCHA_NODE_REMOTE, DCHA_CONF_SN, buf, size) == 1 ? 0 : -1;
}

extern "C" int QVELDCHAGetSerialNumber(int custom, char *buf, int size) {
    if (buf == nullptr || size == 0) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (QLIBCConfSupportDualHead() != TRUE) {
        DCHA_ERR("This model is not dual head");
        return -1;
    }
    if (custom != 0) {
        // DCHAGetHAConf reports a value found as 1; any other result leads to the kernel entry,
        // without a log line on this custom path.
        if (DCHAGetHAConf(DCHA_NODE_HA, DCHA_CONF_SN_CUSTOM, buf, size) == 1) return 0;
        return DCHAGetCustomSerial(buf, size) == 0 ? 0 : -1;
    }
    if (DCHAGetHAConf(DCHA_NODE_HA, DCHA_CONF_SN, buf, size) == 1) return 0;
    DCHA_ERR("Failed to get ha serial number from ha conf");
    if (DCHAGetOriginalSerial(buf, size) != 0) {
        DCHA_ERR("Failed to get original serial number");
        return -1;
    }
    return 0;
}

/*
 * Provides the shared steps for serials: reading a file, copying into a caller's buffer and
 * choosing the source of the presented serial.
 */
#include "serial_internal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qvel/conf.h"
#include "qvel/dcha.h"
#include "qvel/error.h"
#include "qvel/ha.h"
#include "qvel/serial.h"
#include "qvel/support/raii.hpp"

namespace qvel::serial {

ReadResult ReadSerialFile(const char *path, SerialText &text) {
    std::memset(text, 0, sizeof text);
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return ReadResult::OpenFailed;
    // At most kMaxSerial bytes are read, so `text` must have room for one more, the null at
    // text[n].
    ssize_t n = ::read(fd.get(), text, kMaxSerial);
    if (n < 0) return ReadResult::ReadFailed;
    text[n] = '\0';
    size_t len = std::strlen(text);
    // Only one newline goes: "AB12\n" becomes "AB12", while spaces stay.
    if (len > 0 && text[len - 1] == '\n') text[len - 1] = '\0';
    return ReadResult::Ok;
}

int PutSerial(const char *text, char *buf, int size) {
    // Strictly less, to leave room for the null: size 8 takes up to seven characters.
    if (std::strlen(text) < static_cast<size_t>(size)) {
        std::snprintf(buf, static_cast<size_t>(size), "%s", text);
        return 0;
    }
    // A serial that does not fit is not cut; the caller gets a zeroed buffer and an error code,
    // though the result is still 0.
    std::memset(buf, 0, static_cast<size_t>(size));
    QLIBC_ERR(ERR_BAD_PARAMETERS);
    return 0;
}

int PresentedSerial(int kind, char *buf, int size) {
    // The first source that applies answers alone; if it fails, no later one is tried.
    if (HAIsRunning()) return HAGetSN(kind, buf, size);
    if (QLIBCConfSupportDualHead()) return QVELDCHAGetSerialNumber(kind, buf, size);
    if (kind == QVEL_SERIAL_KIND_SERIAL && QVELIsDnxm()) return QVELDnxmSerialNumberGet(buf, size);
    return QVELSerialNumberRead(buf, size, kind);
}

}  // namespace qvel::serial

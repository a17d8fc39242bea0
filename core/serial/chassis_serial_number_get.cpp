/*
 * Reads the first line of the chassis serial file, passes it through QLIBCStrTrimSpace and copies
 * it to the caller's buffer.
 */
#include <cstdio>

#include "qvel/error.h"
#include "qvel/serial.h"
#include "qvel/str.h"
#include "qvel/support/raii.hpp"
#include "serial_internal.hpp"

extern "C" int QVELChassisSerialNumberGet(char *szSerial, int cbSize) {
    // A negative size would turn into a huge one for the copy below.
    if (szSerial == nullptr || cbSize <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    qvel::UniqueFile file(std::fopen(QVEL_CHASSIS_SERIAL_PATH, "re"));
    if (!file) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    qvel::serial::SerialText line = {};
    if (std::fgets(line, sizeof line, file.get()) == nullptr) {
        QLIBC_ERR(ERR_READ_FAILED);
        return -1;
    }
    QLIBCStrTrimSpace(line, nullptr, 0);
    // A long serial is cut and still returns 0: with cbSize 5, "ABCDEFG" becomes "ABCD".
    // PutSerial, by contrast, never cuts.
    std::snprintf(szSerial, static_cast<size_t>(cbSize), "%s", line);
    return 0;
}

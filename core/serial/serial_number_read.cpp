/*
 * Reads one kernel serial file, chosen by kind, into the caller's buffer.
 */
#include "qvel/error.h"
#include "qvel/serial.h"
#include "serial_internal.hpp"

using qvel::serial::ReadResult;

extern "C" int QVELSerialNumberRead(char *szSerial, int cbSize, int kind) {
    // PutSerial needs a positive size, so this check must come first. It is also the one failure
    // here that records an error code; the later -1 returns leave none.
    if (szSerial == nullptr || cbSize <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char *path = nullptr;
    switch (kind) {
    case QVEL_SERIAL_KIND_SERIAL: path = QVEL_KERNEL_SERIAL_PATH; break;
    case QVEL_SERIAL_KIND_CUSTOM: path = QVEL_KERNEL_CUSTOM_SERIAL_PATH; break;
    default: return -1;
    }
    qvel::serial::SerialText text;
    if (qvel::serial::ReadSerialFile(path, text) != ReadResult::Ok) return -1;
    return qvel::serial::PutSerial(text, szSerial, cbSize);
}

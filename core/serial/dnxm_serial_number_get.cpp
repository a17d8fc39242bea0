/*
 * Reads a serial from its own file and copies it out, turning each kind of read failure into its
 * own error code. The arguments are checked first because PutSerial needs a real buffer and a
 * positive size.
 */
#include "qvel/error.h"
#include "qvel/serial.h"
#include "qvel/support/log.hpp"
#include "serial_internal.hpp"

using qvel::serial::ReadResult;

extern "C" int QVELDnxmSerialNumberGet(char *szSerial, int cbSize) {
    if (szSerial == nullptr) {
        QLOG_ERR("Invaild Argument (%s)=[%d]\n", "((void *)0) != szSerial", 0);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (cbSize <= 0) {
        QLOG_ERR("Invaild Argument (%s)=[%d]\n", "0 < cbSize", 0);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    qvel::serial::SerialText text;
    switch (qvel::serial::ReadSerialFile(QVEL_DNXM_SERIAL_PATH, text)) {
    case ReadResult::OpenFailed:
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    case ReadResult::ReadFailed:
        QLIBC_ERR(ERR_READ_FAILED);
        return -1;
    case ReadResult::Ok:
        break;
    }
    // A result of 0 does not prove that the serial fitted; an empty string in the buffer has to be
    // checked for as well.
    return qvel::serial::PutSerial(text, szSerial, cbSize);
}

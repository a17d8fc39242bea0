/*
 * Returns the presented serial, leaving the search order and buffer handling to PresentedSerial.
 */
#include "qvel/serial.h"
#include "serial_internal.hpp"

extern "C" int QVELSerialNumberGet(char *szSerial, int cbSize) {
    return qvel::serial::PresentedSerial(QVEL_SERIAL_KIND_SERIAL, szSerial, cbSize);
}

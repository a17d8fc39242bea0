/*
 * Returns the serial read from the kernel's file, without PresentedSerial's search.
 */
#include "qvel/serial.h"

extern "C" int QVELSerialNumberGetLocal(char *szSerial, int cbSize) {
    return QVELSerialNumberRead(szSerial, cbSize, QVEL_SERIAL_KIND_SERIAL);
}

/*
 * Passes the call to the general serial reader with the custom kind, and its result back
 * unchanged.
 */
#include "qvel/serial.h"

extern "C" int QVELCustomSerialNumberGetLocal(char *szSerial, int cbSize) {
    return QVELSerialNumberRead(szSerial, cbSize, QVEL_SERIAL_KIND_CUSTOM);
}

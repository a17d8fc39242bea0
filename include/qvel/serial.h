/* Serial numbers of the unit: as the rest of the system should see them
 * (the HA pair's, the dual-controller box's or the kernel's), and the raw
 * kernel, virtual-instance and chassis serials. Every getter takes the
 * caller's buffer and its size in bytes and returns 0 or -1. */
#ifndef QVEL_SERIAL_H
#define QVEL_SERIAL_H

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Serial kinds of QVELSerialNumberRead. */
#define QVEL_SERIAL_KIND_SERIAL 0
#define QVEL_SERIAL_KIND_CUSTOM 1

#define QVEL_KERNEL_SERIAL_PATH "/proc/sys/kernel/qvel_serial"
#define QVEL_KERNEL_CUSTOM_SERIAL_PATH "/proc/sys/kernel/qvel_custom_serial"
#define QVEL_DNXM_SERIAL_PATH "/usr/qvel/etc/qveldnxm/serial"
#define QVEL_CHASSIS_SERIAL_PATH "/tmp/qvel-chassis-serial-number"

/* The serial as presented: the HA pair's when two-node HA runs, else the
 * box's on a dual-controller model, else a virtual instance's, else the
 * kernel's. */
int QVELSerialNumberGet(char *szSerial, int cbSize);
/* The custom serial as presented: as above without the virtual instance. */
int QVELCustomSerialNumberGet(char *szSerial, int cbSize);
/* The kernel's serial / custom serial only. */
int QVELSerialNumberGetLocal(char *szSerial, int cbSize);
int QVELCustomSerialNumberGetLocal(char *szSerial, int cbSize);
/* The kernel serial of a kind (0 or 1), at most 35 bytes, one trailing line
 * feed removed. A serial that does not fit gives an empty buffer, 0 and
 * ERR_BAD_PARAMETERS recorded. An unreadable entry or an unknown kind: -1
 * with nothing recorded. */
int QVELSerialNumberRead(char *szSerial, int cbSize, int kind);
/* The serial of a virtual instance, read as the kernel serial. */
int QVELDnxmSerialNumberGet(char *szSerial, int cbSize);
/* The chassis serial: one line of at most 35 bytes, trimmed, truncated to
 * the buffer. */
int QVELChassisSerialNumberGet(char *szSerial, int cbSize);
/* Whether the system is a virtual instance: never here. */
BOOL QVELIsDnxm(void);

#ifdef __cplusplus
}
#endif

#endif

/* Disks and the board's hardware devices: the BIOS device with its event and
 * power-on schedule requests, the micro-controller's serial lines, the hardware
 * version, flash (MTD) geometry, disk partition geometry and the system
 * partition's device. The hardware helpers report by result and syslog only. */
#ifndef QVEL_DISK_H
#define QVEL_DISK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_BIOS_DEVICE_PATH "/dev/qvelbios"
#define QVEL_UART2_DEVICE_PATH "/dev/ttyS1"
#define QVEL_CDC_ACM_DEVICE_PATH "/dev/ttyACM0"
#define QVEL_HW_VERSION_PATH "/proc/sys/kernel/qvel_hw_version"
#define QVEL_SFDISK_PATH "/sbin/sfdisk"

#define BIOS_EVENT_DATA_SIZE 128
#define POWER_ON_SCHEDULE_MAX 100

/* Request records of the BIOS device; layouts are fixed by the kernel driver. */
typedef struct _BIOS_EVENT_RECORD {
    int64_t llEvent;                   /* hardware event code */
    int64_t llDataLen;                 /* length given by the caller */
    char rgData[BIOS_EVENT_DATA_SIZE]; /* at most 127 bytes, always terminated */
} BIOS_EVENT_RECORD, *PBIOS_EVENT_RECORD;

typedef struct _POWER_ON_ENTRY {
    unsigned char ucMinute;   /* 0-59 */
    unsigned char ucHour;     /* 0-23 */
    unsigned char ucWeekdays; /* bits 0..6, one per day; bit 0 follows bit 6 */
} POWER_ON_ENTRY, *PPOWER_ON_ENTRY;

typedef struct _POWER_ON_SCHEDULE {
    int nEntries;
    int bEnabled; /* non-zero: the schedule is active */
    POWER_ON_ENTRY rgEntry[POWER_ON_SCHEDULE_MAX];
} POWER_ON_SCHEDULE, *PPOWER_ON_SCHEDULE;

/* _IOWR('K', 0x01, BIOS_EVENT_RECORD) and _IOWR('K', 0x13, POWER_ON_SCHEDULE). */
#define BIOS_IOC_EVENT_SEND 0xC0904B01UL
#define BIOS_IOC_POWER_SCHEDULE_SET 0xC1344B13UL

/* Events the power-on schedule sends after programming the device. */
#define QVEL_HW_EVENT_SCHEDULE_ON 0x5700
#define QVEL_HW_EVENT_SCHEDULE_OFF 0x5701

/* A read-write descriptor of the BIOS device, or -1. */
int QVELBiosDeviceOpen(void);
/* Sends a hardware event (to the second serial line or the BIOS device, and to
 * the USB serial device for the LED codes). A negative length skips the
 * serial line / BIOS device. 0 sent, -1 on failure. */
int QVELHwEventSend(int event, int dataLen, const char *data);
/* Programs the automatic power-on schedule; times are given in local time. */
int QVELExternalAutoPowerOnHwSet(const POWER_ON_SCHEDULE *pSchedule);
/* 9600 8N1, raw, no flow control, applied at once. 0, or -1. */
int QVELUartSetup(int fd);
/* The hardware version line of the kernel, cut at "-j". 0 or -1. */
int QVELHwVersionGet(char *szBuf, int cbBuf);
/* The MTD geometry (MEMGETINFO record, 32 bytes) of a flash device. 0 or -1. */
int QVELMTDGetDeviceInfo(const char *szDevPath, void *pBuf, unsigned int cbBuf);
/* Size in sectors of partition nPart (from 1) of a disk ("sda" or "/dev/sda");
 * start sector and type (hexadecimal in the tool's listing) are stored. -1 on failure. */
long long QVELDiskPartitionGeometryGet(int nPart, const char *szDisk, unsigned long *pulStart,
                                       unsigned long *pulType);
/* Device path of the disks' system partition. 0, or -1. */
int QVELDiskSysDevicePathGet(char *szDevPath, int cbDevPath);

#ifdef __cplusplus
}
#endif

#endif

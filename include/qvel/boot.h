/* The boot lock and the boot partitions. Every program that mounts a boot
 * partition holds the boot lock while it is mounted: a System V semaphore
 * shared by the whole machine (every operation with SEM_UNDO, so a dying
 * holder gives it back) plus an installer reference count kept by the kernel.
 * These functions record no last error; they report by result and syslog. */
#ifndef QVEL_BOOT_H
#define QVEL_BOOT_H

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_BOOT_SEM_KEY 0x9335808
#define QVEL_INSTALL_FLAG_PATH "/proc/sys/kernel/qvel_install_flag"
#define QVEL_BOOT1_DEVICE "/dev/qvelboot1"
#define QVEL_BOOT2_DEVICE "/dev/qvelboot2"
#define QVEL_BOOT_MOUNT_DIR "/tmp/bootmnt"
#define QVEL_BOOT_EFI_MOUNT_DIR "/boot/efi"

#define QVEL_BOOT_MODE_MOUNT 1
#define QVEL_BOOT_MODE_UMOUNT 0

/* Creates (value 1) or opens the boot semaphore; TRUE with its id stored. */
BOOL QVELBootSemGet(int *pSemId);
/* Raises the boot semaphore by one. */
BOOL QVELBootSemSignal(void);
/* Waits for the boot semaphore, then raises the installer reference count.
 * TRUE when the caller holds the lock. */
BOOL QVELBootLock(void);
/* Lowers the reference count, then raises the semaphore in any case.
 * TRUE when the count was lowered. */
BOOL QVELBootUnlock(void);
/* 1: the lock maintains the installer reference count. */
int QVELBootInstallFlagSupported(void);
/* Mounts a device on a directory (created when missing), as ext2 or else
 * vfat. 0 or -1; no lock handling. */
int QVELBootDeviceMount(const char *szDevice, const char *szDir);
/* Mode 1: lock and mount the device (null: /dev/qvelboot2) at /tmp/bootmnt;
 * 0, or -1 with the lock released. Any other mode: unmount and unlock; 0. */
int QVELBootPartitionMount(const char *szDevice, int mode);
int QVELBoot1Mount(void);
int QVELBoot1Umount(void);
int QVELBoot2Mount(void);
int QVELBoot2Umount(void);
/* As QVELBootPartitionMount for /dev/qvelboot1 at /boot/efi. */
int QVELBootEfiMount(int mode);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Hands the boot2 device to the shared partition routine in unmount mode.
 */
#include "qvel/boot.h"

extern "C" int QVELBoot2Umount(void) { return QVELBootPartitionMount(QVEL_BOOT2_DEVICE, QVEL_BOOT_MODE_UMOUNT); }

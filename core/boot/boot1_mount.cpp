/*
 * Hands the boot1 device to the shared partition routine in mount mode.
 */
#include "qvel/boot.h"

extern "C" int QVELBoot1Mount(void) { return QVELBootPartitionMount(QVEL_BOOT1_DEVICE, QVEL_BOOT_MODE_MOUNT); }

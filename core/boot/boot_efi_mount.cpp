/*
 * Mounts the boot1 device on the EFI directory, or unmounts that directory for any mode other than
 * mount.
 */
#include "boot_internal.hpp"
#include "qvel/boot.h"

extern "C" int QVELBootEfiMount(int mode) {
    return qvel::boot::PartitionMountAt(QVEL_BOOT1_DEVICE, QVEL_BOOT_EFI_MOUNT_DIR, mode);
}

/*
 * Puts in the default device for a null name and fixes the mount directory; the mode goes through
 * unchanged.
 */
#include "boot_internal.hpp"
#include "qvel/boot.h"

extern "C" int QVELBootPartitionMount(const char *szDevice, int mode) {
    return qvel::boot::PartitionMountAt(szDevice != nullptr ? szDevice : QVEL_BOOT2_DEVICE, QVEL_BOOT_MOUNT_DIR,
                                        mode);
}

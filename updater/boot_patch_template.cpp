// The boot patch set every working table is copied from. The patch carries
// the third file as "vender"; on the partition it is called "vendor".
#include "updater/boot_image.h"

extern "C" const PATCH_INFO gBootPatchTemplate[UPDT_PATCH_TABLE_ROWS] = {
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.gz", 0, 0, 0, 0, 0, 0, 1},
    {"vendor", "vender", 0, 0, 0, 0, 0, 0, 0},
    {"grub_cksum.qvel", "grub_cksum.qvel", 0, 0, 0, 0, 0, 0, 1},
    {"hda1.tgz", "hda1.tgz", 0, 0, 0, 0, 0, 0, 0},
    {"updater", "updater", 0, 0, 0, 0, 0, 0, 0},
    {"VERSION", "VERSION", 0, 0, 0, 0, 0, 0, 0},
    {"checksum.qvel", "checksum.qvel", 0, 0, 0, 0, 0, 0, 0},
};

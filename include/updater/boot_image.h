/* The boot image set on the second boot partition: verify and restore. */
#ifndef UPDATER_BOOT_IMAGE_H
#define UPDATER_BOOT_IMAGE_H

#include "updater/patch_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the directory matches its manifest "checksum.qvel"; -1 otherwise. */
int QVELBootVerifyPatch(const char *dir);
/* 0 when every row was restored from the backup folder; -1 otherwise. */
int UPDTRestoreBootImages(PATCH_INFO *table, int count);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_BOOT_IMAGE_H */

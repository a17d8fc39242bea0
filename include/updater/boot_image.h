/* The boot image set on the second boot partition: which files the patch
 * carries, backup into the volume's "qvelb@ckup", install with a rebuilt
 * manifest, verification, restore, and removal of one stray file.
 *
 * All but UPDTRemoveBootFile expect the partition mounted at "/tmp/bootmnt"
 * under the boot lock and the working directory in the patch directory. The
 * partition side always uses a row's `part` name, the patch side its `file`
 * name (they differ only for "vendor"/"vender"). */
#ifndef UPDATER_BOOT_IMAGE_H
#define UPDATER_BOOT_IMAGE_H

#include "updater/patch_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_BOOT_MANIFEST "checksum.qvel"

/* The 8 rows every boot patch set is copied from. */
extern const PATCH_INFO gBootPatchTemplate[UPDT_PATCH_TABLE_ROWS];

/* Sets fneedupdate and datalen of every row. 0; -1 when a required file is
 * missing from the patch or a size cannot be read. */
int QVELBootInitPatch(PATCH_INFO *table, int count);
/* Empties the backup folder, then copies the partition's present file of
 * every row that takes part. 0; -1 when the folder cannot be made or a file
 * that the partition holds cannot be copied. */
int UPDTBackupBootImages(PATCH_INFO *table, int count);
/* Removes or copies every row that takes part and, unless smallUpdate,
 * installs the manifest rebuilt from the patch's lines. 0; -1 when a step
 * fails; the version reader's positive code when a version record is
 * unreadable. */
int UPDTInstallBootImages(PATCH_INFO *table, int count, int smallUpdate);
/* 0 when the directory matches its manifest "checksum.qvel"; -1 otherwise. */
int QVELBootVerifyPatch(const char *dir);
/* Puts every row that takes part back from the backup folder (or removes it
 * when the backup has none). 0; -1 when a row failed (all rows are tried). */
int UPDTRestoreBootImages(PATCH_INFO *table, int count);
/* Mounts the second boot partition and removes the file. 0 absent or
 * removed; -1 the partition cannot be mounted; else the shell's raw status. */
int UPDTRemoveBootFile(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_BOOT_IMAGE_H */

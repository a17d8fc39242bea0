/* The recovery copy of the patch on the disks' system partition, in
 * "/tmpRoot/.qvel/patch" with the manifest lines of its files. */
#ifndef UPDATER_RECOVERY_H
#define UPDATER_RECOVERY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_PATCH_NAME_SIZE 256
#define UPDT_RECOVERY_ROWS 32

/* Lists the names of the directory that belong in a recovery copy (regular
 * files except the staged archives and manifests, and the folder
 * "sas_fw_upgrade_tool") into rows of 256 characters; cbPathInfo is the
 * table's size in bytes. 0; -1 bad arguments; -5 the directory cannot be
 * opened; -7 the table is full (the names taken so far stay). */
int UPDTListPatchFiles(const char *szDir, char (*rgszPathInfo)[UPDT_PATCH_NAME_SIZE], size_t cbPathInfo,
                       int *pCount);

/* Copies the patch of the working directory onto the disks' system
 * partition; 0 copied, -1 failed. "/tmpRoot" is unmounted on every return. */
int UPDTCopyRecoveryPatch(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_RECOVERY_H */

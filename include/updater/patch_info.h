/* One row of a patch set: a boot file (or flash partition) on its target and
 * its file in the patch. Shared by the boot image set and the flash path. */
#ifndef UPDATER_PATCH_INFO_H
#define UPDATER_PATCH_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const char *part;   /* name on the target (not owned) */
    const char *file;   /* name in the patch directory (not owned) */
    uint32_t start;     /* flash offset (flash partitions only) */
    int64_t datalen;    /* bytes the file occupies */
    uint32_t size;      /* flash partition size (flash partitions only) */
    int32_t balance;    /* erase blocks left after the data (flash only) */
    int32_t nblock;     /* erase blocks (flash only) */
    int fneedupdate;    /* the patch carries the file: it takes part in backup, install, restore */
    int blRequired;     /* the patch must carry the file */
} PATCH_INFO, *PPATCH_INFO;

#define UPDT_PATCH_TABLE_ROWS 8

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_PATCH_INFO_H */

/* Raw flash (MTD) patching: the RedBoot layout described by its FIS directory
 * and the single-system layout of 8 partitions on "/dev/mtd0". The walks fill
 * and read gBootPatchTable (gBootPatchCount rows), back partitions up into
 * "b@ckup" of the patch directory (gszPatchDir) and write images with dd.
 *
 * Order of use: read the layout, UPDTBackupOldPartition, UPDTMSysInitPatchInfo
 * or UPDTInitPatchInfo, UPDTMSysDoPatch; on failure UPDTMSysRollBack with the
 * old descriptors and the re-partition flag. */
#ifndef UPDATER_MTD_H
#define UPDATER_MTD_H

#include <stdint.h>

#include "qvel/types.h"
#include "updater/patch_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_MTD_NAME_SIZE 16
#define UPDT_MTD_DEVICE_ROWS 15
#define UPDT_MTD_BACKUP_FOLDER "b@ckup"
#define UPDT_MSYS_DEVICE "/dev/mtd0"
#define UPDT_MSYS_PARTITIONS 8
#define UPDT_MSYS_BLOCKS 967
#define UPDT_MSYS_ERASE_BLOCK 16384

/* Flash driver requests of the single-system layout. */
#define UPDT_MSYS_IOC_FORMAT 0x40044D18UL    /* int: number of erase blocks */
#define UPDT_MSYS_IOC_PARTITION 0x40084D19UL /* unsigned int[8]: sizes in erase blocks */
#define UPDT_MSYS_IOC_GET_TABLE 0x80084D1AUL /* unsigned int[8][2]: size and data length in bytes */

/* One flash partition, in flash order, shaped like a FIS directory entry. */
typedef struct {
    char szName[UPDT_MTD_NAME_SIZE];
    uint32_t ulOffset;  /* flash offset */
    uint32_t ulSize;    /* bytes */
    uint32_t ulDataLen; /* bytes of data it holds */
} MTD_PARTITION_DESC, *PMTD_PARTITION_DESC;

/* Erase-block size in bytes of the layout being patched. */
extern uint32_t gEraseBlockSize;

/* The MTD device table (partition name -> device path), filled by the flash
 * path's driver. Add: 0, or -1 when the table is full or a text too long. */
int UPDTMtdDeviceAdd(const char *name, const char *devPath);
void UPDTMtdDeviceClear(void);
/* Copy progress: bytes done and bytes to do (set by the flash path). */
void UPDTSetCopyProgress(uint64_t done, uint64_t total);
uint64_t UPDTGetCopyProgressDone(void);

const char *SzUPDTGetDeviceByName(const char *name);
int GetIdxByName(const char *name, const MTD_PARTITION_DESC *desc, int count);
BOOL UPDTIsFixedPartition(const char *name);
/* szChecksum and szSize hold at least 16 bytes. */
int UPDTGetFileChecksum(const char *path, char *szChecksum, char *szSize);
int UPDTInitPatchInfo(const MTD_PARTITION_DESC *desc, int count);
int ErrUPDTAdjustPartitionSize(PATCH_INFO *table, int count);
int UPDTCopyFile(const char *src, const char *dst, int64_t expected, int blockSize);
int UPDTVerifyFile(const char *first, const char *second, int64_t expected, int blockSize);
int UPDTBackupOldPartition(const MTD_PARTITION_DESC *desc, int count);
/* Fills 8 descriptors; returns 8 or -1. */
int UPDTMSysGetPartitionInfo(MTD_PARTITION_DESC *desc);
int UPDTMSysInitPatchInfo(const MTD_PARTITION_DESC *desc, int count);
int UPDTMSysFormat(const unsigned int *blocks, int count);
int UPDTMSysDoPatch(const MTD_PARTITION_DESC *desc, int count, int *pRepartitioned);
int UPDTMSysRollBack(const MTD_PARTITION_DESC *desc, int count, int repartitioned);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_MTD_H */

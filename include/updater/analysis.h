/* Patch analysis: the version records of the running system and of the patch,
 * the version, identity and space rules that decide whether a patch may be
 * installed. */
#ifndef UPDATER_ANALYSIS_H
#define UPDATER_ANALYSIS_H

#include <stdint.h>

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_ROOT_MOUNT_DIR "/tmpRoot"

/* Version record of an installed system. */
typedef struct {
    int major;
    int minor;
    int majorMinor; /* major * 100 + minor % 100 */
    int buildnumber;
    int buildphase;
    char szProductVersion[33];
    char szUnique[129];
    char szOsName[9];
} SYS_VERSION_INFO, *PSYS_VERSION_INFO;

/* Version record of a patch; the sizes are in KB. */
typedef struct {
    char szUnique[129];
    char szProductVersion[33];
    int major;
    int minor;
    int buildphase;
    int buildnumber;
    int majorMinor;
    int64_t extractsize;
    int64_t packageextractsize;
    int64_t indexdbextractsize;
    int64_t qvelhdpackimgextractsize;
} PATCH_VERSION_INFO, *PPATCH_VERSION_INFO;

/* 0; -1 with *pCode 6 (version record) or 8 (unique). */
int UPDTGetSysVersion(const char *szRoot, SYS_VERSION_INFO *pInfo, int *pCode);
/* 0; -1 with *pCode 7 (VERSION) or 9 (unique). */
int UPDTGetPatchVersion(const char *szPatchDir, PATCH_VERSION_INFO *pInfo, int *pCode);
/* 0 accepted; -1 with *pCode 10, 13 or 20. */
int UPDTCheckVersion(const SYS_VERSION_INFO *pSys, const PATCH_VERSION_INFO *pPatch, int blNetworkInstall,
                     int blOnDisk, int *pCode);
/* TRUE when the system partition can hold llExtractKB plus 10 MB. */
BOOL UPDTCheckSystemPartitionSize(int64_t llExtractKB);
/* TRUE when a system partition of this many sectors can grow (older layouts). */
BOOL UPDTIsSystemPartitionResizeable(int64_t llSectors);
/* 0 accepted, else the exit code of the first broken rule. */
int UPDTAnalyze(int blNetworkInstall, PATCH_VERSION_INFO *pPatch);
/* 1, 0 or -1. */
int UPDTCompareVersionString(const char *szA, const char *szB);

#ifdef __cplusplus
}
#endif

#endif

/* Enclosure firmware: the firmware-update information lists and their file
 * sections, the update record, the need-update and failure lists, the image
 * patches, the auto-update of every enclosure and the enclosure of a disk. */
#ifndef QVEL_ENCLOSURE_FW_H
#define QVEL_ENCLOSURE_FW_H

#include "qvel/enclosure.h"
#include "qvel/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_ENC_FW_NEED_UPDATE_CACHE "/run/qvelsas/encFWNeedUpdateList"
#define QVEL_ENC_FW_UPDATE_FAIL_LIST "/var/encFWUpdateFailList"
/* The enclosure list with its chain numbers, as the last number lookup saw it. */
#define QVEL_ENC_LIST_SNAPSHOT "/run/qvelsas/encListSnapShot"
#define QVEL_ENC_CONFIG_SAS_ADDR_PLACEHOLDER 0x5001132f001037ffULL
#define QVEL_ENC_CONFIG_SN_PLACEHOLDER "P7N0123765489"

typedef enum {
    QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_UNKNOWN = -1,
    QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL = 0,
    QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK = 1,
    QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_FAILING = 2
} QVEL_SAS_EXP_FW_UPD_RECORD_STATUS;

typedef struct _ENC_FW_UPDATE_INFO {
    int encID;
    char szModelName[64];
    ENCLOSURE_UNIQUE_ID unique;
    unsigned long targetFwVersion;
    QVEL_SAS_EXP_FW_UPD_RECORD_STATUS updatedStatus;
    struct _ENC_FW_UPDATE_INFO *pNext;
} ENC_FW_UPDATE_INFO, *PENC_FW_UPDATE_INFO;

/* ---- firmware-update information lists ---- */
ENC_FW_UPDATE_INFO *QVELEnclosureFWUpdateInfoInit(void);
int QVELEnclosureFWUpdateInfoAdd(ENC_FW_UPDATE_INFO **ppList, ENC_FW_UPDATE_INFO *pNode);
void QVELEnclosureFWUpdateInfoFree(ENC_FW_UPDATE_INFO *pList);
int QVELEnclosureFWUpdateInfoReverse(ENC_FW_UPDATE_INFO **ppList);
int QVELEnclosureFWUpdateInfoRemove(ENC_FW_UPDATE_INFO **ppList, ENC_FW_UPDATE_INFO *pNode);
PQLIBSZHASH QVELEnclosureFWUpdateInfoToHash(const ENC_FW_UPDATE_INFO *pNode);
ENC_FW_UPDATE_INFO *QVELEnclosureSectionHashToEncFWUpdateInfo(const char *szSection, const char *szPath);

/* ---- update record ---- */
int QVELEnclosureFirmwareUpdateRecordStatusCheck(ENC_FW_UPDATE_INFO *pNode);
int QVELEnclosureFirmwareUpdateRecordToFile(const ENC_FW_UPDATE_INFO *pNode);

/* ---- need-update and failure lists ---- */
int QVELEnclosureFirmNeedUpdateListGet(ENC_FW_UPDATE_INFO **ppList);
int QVELEnclosureFirmNeedUpdateListGetFromCache(ENC_FW_UPDATE_INFO **ppList);
int QVELEnclosureFirmUpdateFailListFullGetFromCache(ENC_FW_UPDATE_INFO **ppList);
int QVELEnclosureFirmUpdateFailListRecordErrorGetFromCache(ENC_FW_UPDATE_INFO **ppList);
int QVELEnclosureFirmNeedUpdateListCacheUpdate(void);
BOOL QVELEnclosureFirmUpdateFailCheck(void);

/* ---- image patches ---- */
int QVELLSIFirmwareFileSASAddrModify(unsigned long long oldAddress, unsigned long long newAddress,
                                     const char *szPath);
int QVELLSIFirmwareFileSNModify(const char *szOldSN, const char *szNewSN, const char *szPath);

/* ---- auto-update of every enclosure ---- */
int QVELEnclosureFirmwareAutoUpdateAll(const char *szFwDir);
int QVELEnclosureModuleSNGet(ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf);

/* ---- the enclosure of a disk device ---- */
int QVELEnclosureGetByDev(const char *szDevName, char *szBuf, int cbBuf);

/* Called by QVELEnclosureGetByDev. Defined by the library qvel_enclosure_of_disk
 * (lib/enclosure/disk_enclosure), which no deliverable carries: a program that
 * links encbydev links that library too. Enclosure numbers are chain positions,
 * 0 for the head; QVELEnclosureIdGet saves the snapshot that the other three
 * read. All record the last error when they fail. */
int QVELEnclosureGetByDiskId(ENCLOSURE_LIST *pList, ENCLOSURE_INFO **ppEnc, int diskId);
int QVELEnclosureModelGet(ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf);
int QVELEnclosureIdGet(ENCLOSURE_INFO *pEnc, int *pId);
int QVELEnclosureListSnapShotGet(ENCLOSURE_LIST **ppList);
int QVELEnclosureSerializedIdGet(ENCLOSURE_INFO *pEnc, int *pId);
void QVELEnclosureListSnapShotFree(ENCLOSURE_LIST *pList);

#ifdef __cplusplus
}
#endif

#endif

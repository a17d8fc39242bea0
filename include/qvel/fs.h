/* Volumes and file systems: the storage volume table, volume path kinds, volume
 * records with their file system and free space, the mount table, and creating
 * directories with their parents. */
#ifndef QVEL_FS_H
#define QVEL_FS_H

#include <sys/types.h>

#include "qvel/szlist.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_VOLUME_TABLE_PATH "/run/qvelstorage/volumetab"
#define QVEL_VOLUME_ATTR_XATTR "user.qvel.vol.attr"

/* Volume table row values. */
enum {
    QVEL_VOLUME_STATUS_NORMAL = 1,
    QVEL_VOLUME_STATUS_CRASHED = 2,
};
enum {
    QVEL_VOLUME_TASK_NONE = 1,
    QVEL_VOLUME_TASK_BUILDING = 2,
};
enum { /* location, also the kind masks of the enumerations */
    QVEL_VOLUME_LOC_INTERNAL = 0x1,
    QVEL_VOLUME_LOC_EUNIT = 0x2,
    QVEL_VOLUME_LOC_USB = 0x4,
    QVEL_VOLUME_LOC_ESATA = 0x8,
};
enum {
    QVEL_VOLUME_CNR_CROSS = 0x1,
    QVEL_VOLUME_CNR_INTERNAL = 0x2,
    QVEL_VOLUME_CNR_EUNIT = 0x4,
    QVEL_VOLUME_CNR_OTHER = 0x8,
};
/* Path kinds of volume mount paths. */
enum {
    QVEL_VOLUME_PATH_INTERNAL = 0x1, /* "/volume" n */
    QVEL_VOLUME_PATH_X = 0x2,        /* "/volumeX" n */
    QVEL_VOLUME_PATH_USB = 0x4,      /* "/volumeUSB" */
    QVEL_VOLUME_PATH_SATA = 0x8,     /* "/volumeSATA" */
    QVEL_VOLUME_PATH_GLUSTER = 0x40, /* "/volumeGluster" n */
};
/* Flags of the volume record builders. */
enum {
    QVEL_VOLUME_WITH_GLUSTER = 0x1, /* include volumes holding cluster bricks */
    QVEL_VOLUME_WITH_HIDDEN = 0x2,  /* include volumes whose attribute has bit 2 */
};
#define QVEL_VOLUME_ATTR_HIDDEN 0x2

/* Volume table filter results; any other value keeps the row. */
enum {
    QVEL_VOLUME_FILTER_KEEP = 0,
    QVEL_VOLUME_FILTER_DROP = 1,
    QVEL_VOLUME_FILTER_STOP = 2,  /* keep the row and stop reading */
    QVEL_VOLUME_FILTER_ABORT = 3, /* fail the whole enumeration */
};

/* File system kinds. */
enum {
    QVEL_FS_FAT = 0,
    QVEL_FS_EXT3 = 1, /* ext2, ext3 and tmpfs */
    QVEL_FS_EXT4 = 2,
    QVEL_FS_BTRFS = 3,
    QVEL_FS_NTFS = 5,
    QVEL_FS_CIFS = 6,
    QVEL_FS_HFSPLUS = 7,
    QVEL_FS_ISO9660 = 8,
    QVEL_FS_UDF = 9,
    QVEL_FS_GLUSTERFS = 10,
    QVEL_FS_UBIFS = 11,
    QVEL_FS_GVFS = 12,
    QVEL_FS_AUFS = 13,
    QVEL_FS_NFS = 14,
    QVEL_FS_EXFAT = 18,
    QVEL_FS_HBKPVFS = 20,
    QVEL_FS_DEDUP = 22,
    QVEL_FS_UNKNOWN = -1,
};
enum {
    QVEL_FS_RW = 1,
    QVEL_FS_RO = 2,
};

typedef struct _VOLUME_TABLE_ROW {
    char szDevPath[128];
    char szMountPoint[128];
    int status;
    int task;
    int containerType;
    int location;
    struct _VOLUME_TABLE_ROW *pNext;
} VOLUME_TABLE_ROW, *PVOLUME_TABLE_ROW;

typedef int (*PVOLUME_TABLE_FILTER_FUNC)(const VOLUME_TABLE_ROW *pRow, void *pArg);
typedef struct _VOLUME_TABLE_FILTER {
    PVOLUME_TABLE_FILTER_FUNC pfnFilter; /* null keeps every row */
    void *pArg;
} VOLUME_TABLE_FILTER;

typedef struct _VOLUME_PATH_INFO {
    int volNum;
    int pathKind;
} VOLUME_PATH_INFO, *PVOLUME_PATH_INFO;

typedef struct _VOLUME_MOUNT_PATH {
    char szMountPath[128];
    int pathKind;
} VOLUME_MOUNT_PATH, *PVOLUME_MOUNT_PATH;

typedef struct _VOLUME_INFO {
    int volNum;
    int pathKind;
    int containerType;
    int fsType; /* QVEL_FS_UNKNOWN without a file system */
    char szDevPath[32];
    int fsFound;
    char szMountPath[32];
    unsigned long long ullFreeBytes;
    unsigned long long ullTotalBytes;
    int writable;
    struct _VOLUME_INFO *pNext;
} VOLUME_INFO, *PVOLUME_INFO;

typedef struct _FS_INFO {
    char szMountPoint[256];
    char szDevice[256];
    unsigned long long ullFreeBytes;
    unsigned long long ullTotalBytes;
    int readOnly; /* QVEL_FS_RO or QVEL_FS_RW */
    int fsType;
    unsigned long long ullFreeInodes;
    unsigned long long ullTotalInodes;
} FS_INFO, *PFS_INFO;

typedef struct _FS_PATH_FILTER {
    const char *szPrefix; /* null: any */
    unsigned int mode;    /* 0 any; bit 1 read-write mounts; bit 2 read-only mounts */
} FS_PATH_FILTER, *PFS_PATH_FILTER;

int QVELVolumeTableEnum(PVOLUME_TABLE_ROW *ppList, VOLUME_TABLE_FILTER filter);
void QVELVolumeTableListFree(PVOLUME_TABLE_ROW pList);
/* pArg points to an unsigned location mask. */
int QVELVolumeTableKindFilter(const VOLUME_TABLE_ROW *pRow, void *pArg);

int QVELVolumeInfoListFromPaths(PVOLUME_INFO *ppList, const VOLUME_TABLE_ROW *pRows, BOOL bFirstOnly,
                                int flags);
PVOLUME_INFO QVELVolumeMountVolInfoEnum(BOOL bFirstOnly, int flags);
PVOLUME_INFO QVELVolumeMountVolAllEnum(BOOL bFirstOnly, unsigned int kinds, int flags);
PVOLUME_INFO QVELVolumeInfoListSort(PVOLUME_INFO pList);
void QVELVolumeInfoListFree(PVOLUME_INFO pList);

int QVELVolumePathParse(const char *szPath, PVOLUME_PATH_INFO pInfo);
int QVELVolumeSharePathParse(const char *szPath, PVOLUME_MOUNT_PATH pMount);
int QVELVolumeAttributeGet(const char *szPath, int *pAttr);
int QVELVolumeIsUsedByGlusterfs(const char *szPath);

/* One slot per item of the list (null where not mounted); the count found.
 * Free each slot with QVELFSInfoFree and the array with free. */
int FSInfoGetAll(PQLIBSZLIST pList, PFS_INFO **prgpFSInfo);
int QVELFSInfoGet(const char *szMountPoint, PFS_INFO *ppFSInfo);
void QVELFSInfoFree(PFS_INFO pFSInfo);
int QVELFSPathEnum(const FS_PATH_FILTER *pFilter, PQLIBSZLIST *ppList);
unsigned long long QVELFSGetFSAvailSize(const char *szPath);
/* Mode (mode_t)-1: 0777 under the umask. uid and gid (uid_t)-1 and (gid_t)-1:
 * the creator's; one of them -1: the effective id for that one. */
int QVELFSMkdirP(const char *szPath, const char **ppszPos, BOOL bReplace, uid_t uid, gid_t gid,
                 mode_t mode);

#ifdef __cplusplus
}
#endif

#endif

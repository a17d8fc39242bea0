/* The SAS enclosure library: enclosure records, model and expander specs,
 * sysfs readers, SMP phy lists, SES pages and disk LEDs, expander firmware
 * download and the enclosure list. Failures return -1 (a null pointer for
 * pointer results); many are logged by the library itself. */
#ifndef QVEL_ENCLOSURE_H
#define QVEL_ENCLOSURE_H

#include <stdint.h>

#include "qvel/szlist.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The folder paths end in a slash, so an entry name such as "expander-0:1" can be appended
   directly. QVEL_SMP_INITIATOR_NODE below is a device node and takes no suffix. */
#define QVEL_RUN_QVELSAS_FOLDER "/run/qvelsas/"
#define QVEL_SYSFS_SAS_EXPANDER "/sys/class/sas_expander/"
#define QVEL_SYSFS_SAS_DEVICE "/sys/class/sas_device/"
#define QVEL_SYSFS_SAS_HOST "/sys/class/sas_host/"
#define QVEL_SYSFS_SCSI_HOST "/sys/class/scsi_host/"
#define QVEL_SMP_INITIATOR_NODE "/dev/mpt2ctl"

/* The identity of an enclosure: the SAS address of its first master expander,
 * or of the first host adapter of a pseudo enclosure. */
typedef unsigned long long ENCLOSURE_UNIQUE_ID;

/* Values run without gaps from 0, so QVEL_SAS_MODEL_ID_MAX doubles as the size of a table indexed
   by model. A new model belongs directly before it; inserting one earlier renumbers every model
   behind it. */
typedef enum {
    QVEL_SAS_MODEL_ID_UNKNOWN = 0,
    QVEL_KT52740qep,
    QVEL_VB4850sas,
    QVEL_VBM4852sas,
    QVEL_KT63925qep,
    QVEL_KT63925Mqep,
    QVEL_VB4853sas,
    QVEL_KTM63925qep,
    QVEL_KT63928qep,
    QVEL_VB4854sas,
    QVEL_VB7054sas,
    QVEL_VBM4856sas,
    QVEL_PW7192,
    QVEL_PW7195,
    QVEL_GC5197,
    QVEL_LN7938,
    QVEL_LN5638,
    QVEL_VEMLOK,
    QVEL_LN9192,
    QVEL_LN7292,
    QVEL_LN7295,
    QVEL_PW9187,
    QVEL_GC8297,
    QVEL_PW7185m,
    QVEL_VB9368sas,
    QVEL_ZJ7058,
    QVEL_SAS_MODEL_ID_MAX /* 26 */
} QVEL_SAS_ENC_MODEL_ID;

/* These numbers name a single adapter, not an enclosure. Several of them can belong to one model,
   as the two LN5638 entries (9 and 10) do, so an adapter id has to be translated with
   QVELEnclosureModelIdFromHBAIDGet before it is used as an enclosure model. */
typedef enum {
    QVEL_SAS_HOST_ID_UNKNOWN = 0,
    QVEL_LN7938_SAS3008_1,
    QVEL_LN7938_SAS3008_2,
    QVEL_LN7938_SAS3008_3,
    QVEL_LN7938_SAS3008E,
    QVEL_KT63928qep_SAS3216,
    QVEL_VEMLOK_SAS3224,
    QVEL_PW7185m_SAS3224,
    QVEL_PW7185m_SAS3216,
    QVEL_LN5638_SAS3216_1,
    QVEL_LN5638_SAS3216_2,
    QVEL_LN9192_SAS3216_1,
    QVEL_LN9192_SAS3216_2,
    QVEL_PW7192_SAS3216,
    QVEL_PW7195_SAS3216,
    QVEL_LN7292_SAS3216_1,
    QVEL_LN7292_SAS3216_2,
    QVEL_LN7295_SAS3216_1,
    QVEL_LN7295_SAS3216_2,
    QVEL_GC5197_SAS3216,
    QVEL_PW9187_SAS3224,
    QVEL_GC8297_SAS3224_1,
    QVEL_GC8297_SAS3224_2,
    QVEL_SAS_HBA_ID_MAX /* 23 */
} QVEL_SAS_HBA_MODEL_ID;

/* Numbered apart from the enclosure models, although the two agree from 1 to 7. KT63928qep has no
   expander entry, so from there on they differ: VB4854sas is 8 here but 9 as an enclosure model.
   Convert with QVELEnclosureModelIdFromExpanderIDGet and never cast. */
typedef enum {
    QVEL_EXPANDER_ID_UNKNOWN = 0,
    QVEL_EXPANDER_ID_KT52740qep,
    QVEL_EXPANDER_ID_VB4850sas,
    QVEL_EXPANDER_ID_VBM4852sas,
    QVEL_EXPANDER_ID_KT63925qep,
    QVEL_EXPANDER_ID_KT63925Mqep,
    QVEL_EXPANDER_ID_VB4853sas,
    QVEL_EXPANDER_ID_KTM63925qep,
    QVEL_EXPANDER_ID_VB4854sas,
    QVEL_EXPANDER_ID_VB7054sas,
    QVEL_EXPANDER_ID_VBM4856sas,
    QVEL_EXPANDER_ID_GC5197_SLAVE1,
    QVEL_EXPANDER_ID_GC5197_SLAVE2,
    QVEL_EXPANDER_ID_GC5197_SLAVE3,
    QVEL_EXPANDER_ID_GC8297_SLAVE1,
    QVEL_EXPANDER_ID_GC8297_SLAVE2,
    QVEL_EXPANDER_ID_GC8297_SLAVE3,
    QVEL_EXPANDER_ID_VB9368sas,
    QVEL_EXPANDER_ID_VB9368sas_SLAVE1,
    QVEL_EXPANDER_ID_VB9368sas_SLAVE2,
    QVEL_EXPANDER_ID_VB9368sas_SLAVE3,
    QVEL_EXPANDER_ID_ZJ7058, /* 21 */
    QVEL_EXPANDER_ID_MAX     /* 22 */
} QVEL_SAS_EXPANDER_MODEL_ID;

typedef enum {
    QVEL_SAS_PHY_NOT_ATTACHED = -1, /* a pseudo enclosure's port with nothing cabled */
    QVEL_SAS_PHY_HOSTPORT = 0,
    QVEL_SAS_PHY_WIDE_PORT1 = 1,
    QVEL_SAS_PHY_WIDE_PORT2 = 2,
    QVEL_SAS_PHY_WIDE_PORT3 = 3,
    QVEL_SAS_PHY_WIDE_PORT4 = 4,
    QVEL_SAS_PHY_WIDE_PORT_MAX = 5,
    QVEL_SAS_PHY_DISK_NONE = 6,
    QVEL_SAS_PHY_DISK1 = 7, /* disk n is 6 + n */
    QVEL_SAS_PHY_DISK2 = 8, QVEL_SAS_PHY_DISK3 = 9, QVEL_SAS_PHY_DISK4 = 10, QVEL_SAS_PHY_DISK5 = 11,
    QVEL_SAS_PHY_DISK6 = 12, QVEL_SAS_PHY_DISK7 = 13, QVEL_SAS_PHY_DISK8 = 14, QVEL_SAS_PHY_DISK9 = 15,
    QVEL_SAS_PHY_DISK10 = 16, QVEL_SAS_PHY_DISK11 = 17, QVEL_SAS_PHY_DISK12 = 18, QVEL_SAS_PHY_DISK13 = 19,
    QVEL_SAS_PHY_DISK14 = 20, QVEL_SAS_PHY_DISK15 = 21, QVEL_SAS_PHY_DISK16 = 22, QVEL_SAS_PHY_DISK17 = 23,
    QVEL_SAS_PHY_DISK18 = 24, QVEL_SAS_PHY_DISK19 = 25, QVEL_SAS_PHY_DISK20 = 26, QVEL_SAS_PHY_DISK21 = 27,
    QVEL_SAS_PHY_DISK22 = 28, QVEL_SAS_PHY_DISK23 = 29, QVEL_SAS_PHY_DISK24 = 30, QVEL_SAS_PHY_DISK25 = 31,
    QVEL_SAS_PHY_DISK26 = 32, QVEL_SAS_PHY_DISK27 = 33, QVEL_SAS_PHY_DISK28 = 34, QVEL_SAS_PHY_DISK29 = 35,
    QVEL_SAS_PHY_DISK30 = 36, QVEL_SAS_PHY_DISK31 = 37, QVEL_SAS_PHY_DISK32 = 38, QVEL_SAS_PHY_DISK33 = 39,
    QVEL_SAS_PHY_DISK34 = 40, QVEL_SAS_PHY_DISK35 = 41, QVEL_SAS_PHY_DISK36 = 42, QVEL_SAS_PHY_DISK37 = 43,
    QVEL_SAS_PHY_DISK38 = 44, QVEL_SAS_PHY_DISK39 = 45, QVEL_SAS_PHY_DISK40 = 46, QVEL_SAS_PHY_DISK41 = 47,
    QVEL_SAS_PHY_DISK42 = 48, QVEL_SAS_PHY_DISK43 = 49, QVEL_SAS_PHY_DISK44 = 50, QVEL_SAS_PHY_DISK45 = 51,
    QVEL_SAS_PHY_DISK46 = 52, QVEL_SAS_PHY_DISK47 = 53, QVEL_SAS_PHY_DISK48 = 54, QVEL_SAS_PHY_DISK49 = 55,
    QVEL_SAS_PHY_DISK50 = 56, QVEL_SAS_PHY_DISK51 = 57, QVEL_SAS_PHY_DISK52 = 58, QVEL_SAS_PHY_DISK53 = 59,
    QVEL_SAS_PHY_DISK54 = 60, QVEL_SAS_PHY_DISK55 = 61, QVEL_SAS_PHY_DISK56 = 62, QVEL_SAS_PHY_DISK57 = 63,
    QVEL_SAS_PHY_DISK58 = 64, QVEL_SAS_PHY_DISK59 = 65, QVEL_SAS_PHY_DISK60 = 66,
    QVEL_SAS_PHY_SSD_CACHE_NONE = 67,
    QVEL_SAS_PHY_SSD_CACHE1 = 68,
    QVEL_SAS_PHY_SSD_CACHE2 = 69,
    QVEL_SAS_PHY_TO_MASTER = 70,
    QVEL_SAS_PHY_TO_SLAVE = 71,
    QVEL_SAS_PHY_TYPE_MAX = 72
} QVEL_SAS_PHY_TYPE;
/* Valid for n from 1 to 60, with no check: disk 12 gives 18 and disk 60 gives 66. An n of 0 gives
   QVEL_SAS_PHY_DISK_NONE, and 61 already lands on QVEL_SAS_PHY_SSD_CACHE_NONE. */
#define QVEL_SAS_PHY_DISK(n) ((QVEL_SAS_PHY_TYPE)(6 + (n)))

/* Zero is the unknown link, so a zero-filled port entry reads as not yet determined instead of as
   an uplink. */
typedef enum {
    QVEL_SAS_UNKNOWN_LINK = 0,
    QVEL_SAS_UPLINK = 1,
    QVEL_SAS_DOWNLINK = 2,
    QVEL_SAS_INTERNALLINK = 3,
    QVEL_SAS_MAX_LINK = 4
} QVEL_SAS_ENC_PORT_TYPE;

typedef enum {
    QVEL_SAS_ENC_FAN_CTRL_NONE = 0,
    QVEL_SAS_ENC_FAN_CTRL_SES = 1,
    QVEL_SAS_ENC_FAN_CTRL_MAX = 2
} QVEL_SAS_ENC_FAN_CTRL;

/* These are exclusive modes, not flags. The value 3 is the upper limit and does not mean on/off
   combined with deep sleep. */
typedef enum {
    QVEL_SAS_ENC_POWER_CTRL_NONE = 0,
    QVEL_SAS_ENC_POWER_CTRL_ON_OFF = 1,
    QVEL_SAS_ENC_POWER_CTRL_DEEP_SLEEP = 2,
    QVEL_SAS_ENC_POWER_CTRL_MAX = 3
} QVEL_SAS_ENC_POWER_CTRL;

/* States are plain numbers and must not be combined with OR: green solid (1) with orange solid (2)
   would give 3, which is orange blinking. */
typedef enum {
    DISK_LED_OFF = 0,
    DISK_LED_GREEN_SOLID = 1,
    DISK_LED_ORANGE_SOLID = 2,
    DISK_LED_ORANGE_BLINK = 3,
    DISK_LED_GREEN_BLINK = 4
} QVEL_DISK_LED;

/* The expander spec record; the caller frees it with QVELEnclosureExpanderSpecFree. */
typedef struct _sas_expander_module_t {
    int phyNumber;
    int fanNumber;
    int fanModuleNumber;
    QVEL_SAS_ENC_FAN_CTRL fanCtrl;
    int powerNumber;
    QVEL_SAS_ENC_POWER_CTRL powerCtrl;
    int diskMax;
    int widePortNumber;
    QVEL_SAS_EXPANDER_MODEL_ID modelID;
    const char *szModelName;
    int isInternal;
    int arrayDeviceNumber;
    int cacheMax;
    /* A number here, whereas the host-adapter record keeps its firmware version as text, so the
       two need different comparisons. */
    unsigned long fwVersion; /* 0: no version required */
    /* Indexed by phy number; each entry tells what that phy is wired to. An entry of 18 marks the
       phy of disk 12, and 70 marks a phy leading to the master expander. */
    QVEL_SAS_PHY_TYPE *modelPhyMap;        /* phyNumber entries */
    /* Holds the same kind of usage values as modelPhyMap but is indexed by array device, so a phy
       number must not be used as its index. The two maps also have separate lengths. */
    QVEL_SAS_PHY_TYPE *arrayDevMap;        /* arrayDeviceNumber entries */
    /* Gives the direction of each wide port. Its length is widePortNumber, not phyNumber, because
       one wide port bundles several phys. */
    QVEL_SAS_ENC_PORT_TYPE *encPortType;   /* widePortNumber entries */
} sas_expander_module_t;

/* The enclosure model spec record. */
typedef struct _sas_enclosure_model_t {
    /* ENCLOSURE_INFO carries these same limits but in another member order and with further
       members between them, so values have to be copied field by field, not as a block. */
    int fanNumber;
    int fanModuleNumber;
    QVEL_SAS_ENC_FAN_CTRL fanCtrl;
    int powerNumber;
    QVEL_SAS_ENC_POWER_CTRL powerCtrl;
    int diskMax;
    int widePortNumber;
    QVEL_SAS_ENC_MODEL_ID modelID;
    const char *szModelName;
    int isInternal;
    int cacheMax;
} sas_enclosure_model_t;

/* The host-adapter spec record. */
typedef struct _sas_hba_module_t {
    int phyNumber;
    int diskNumber;
    int widePortNumber;
    int diskMax;
    QVEL_SAS_HBA_MODEL_ID HBAModelID;
    const char *szModelName;
    const char *szFwVersion;
    /* Uses the QVEL_SAS_PHY_TYPE numbering of the expander maps, so adapter phys and expander phys
       can be classified by the same ranges. */
    QVEL_SAS_PHY_TYPE *phyMap; /* phyNumber entries */
} sas_hba_module_t;

/* One node per expander, chained through pNext. The first node with master set supplies the
   enclosure's identity, so the order of master nodes in the list matters. */
typedef struct _EXPANDER_INFO_LIST {
    BOOL master;
    unsigned long long address;
    /* The bare node name without a folder: "sg3" has to become "/dev/sg3" before it can be opened. */
    char szExpanderDevNode[32]; /* sg node name, e.g. "sg3" */
    char szExpanderName[64];    /* e.g. "expander-0:1" */
    char szModelName[64];       /* "vendor-product" */
    QVEL_SAS_EXPANDER_MODEL_ID expanderID;
    struct _EXPANDER_INFO_LIST *pNext;
} EXPANDER_INFO_LIST, *PEXPANDER_INFO_LIST;

typedef struct _HBA_INFO_LIST {
    int iHostId;
    unsigned long long address;
    char szHostName[64];
    QVEL_SAS_HBA_MODEL_ID HBAModelID;
    struct _HBA_INFO_LIST *pNext;
} HBA_INFO_LIST, *PHBA_INFO_LIST;

/* Describes one cable from both sides: the target members belong to the enclosure at the far end,
   localPortType to this one. Check blLinkIsValid before relying on the target members. */
typedef struct _WIDEPORT_INFO {
    QVEL_SAS_PHY_TYPE targetPhyUsage;
    ENCLOSURE_UNIQUE_ID targetUnique;
    QVEL_SAS_ENC_PORT_TYPE targetPortType;
    QVEL_SAS_ENC_PORT_TYPE localPortType;
    BOOL blLinkIsValid;
} WIDEPORT_INFO, *PWIDEPORT_INFO;

/* Needed before the two function types below. Without it, the struct tag would first appear inside
   a parameter list and name a type known only there, which would not match the ENCLOSURE_INFO
   defined later. */
struct _ENCLOSURE_INFO;
/* SESSetEncDisks and HostSetEncDisks both have this signature, so either can serve as the handler
   for one disk. EnclosureDiskLedSetBySES takes an extra blink argument and cannot be stored here
   directly. */
typedef int (*QVEL_SET_ENC_DISK_FN)(struct _ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status);
typedef int (*QVEL_SET_ALL_ENC_DISKS_FN)(struct _ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status);

typedef struct _ENCLOSURE_INFO {
    int isInternal;
    QVEL_SAS_ENC_MODEL_ID modelID;
    int fanNumber;
    int fanModuleNumber;
    int powerNumber;
    int diskMax;
    int widePortNumber;
    /* Its source depends on blPseudoEnc: an expander address for a normal enclosure, a
       host-adapter address for a pseudo one. Use it as the lookup key for QVELEnclosureGet. */
    ENCLOSURE_UNIQUE_ID enclosureUnique;
    char szEnclosureName[64];
    QVEL_SAS_ENC_POWER_CTRL powerCtrl;
    QVEL_SAS_ENC_FAN_CTRL fanCtrl;
    /* Slots count from 1 and the array from 0, so slot 5 is diskId[4]. The last valid index is
       diskMax - 1, and an entry of 0 is an empty slot, not disk 0. */
    int *diskId;  /* diskMax entries: disk number of slot i+1, 0 when empty */
    int cacheMax;
    int *cacheId; /* cacheMax entries */
    HBA_INFO_LIST *HBAInfoList;
    EXPANDER_INFO_LIST *expanderInfoList;
    /* The array length is fixed by widePortNumber, so changing that count without reallocating the
       array breaks loops over it. */
    WIDEPORT_INFO *widePortInfo; /* widePortNumber entries */
    int iHostId;
    int iChainId;
    BOOL blPseudoEnc;
    /* Disk LEDs are driven through these two pointers, which lets an enclosure behind expanders
       and a directly attached one share the same calling code. Both should come from the same
       family, SES or host, so that single and whole-enclosure requests reach the same hardware
       path. */
    QVEL_SET_ENC_DISK_FN fpQVELSetEncDisks;
    QVEL_SET_ALL_ENC_DISKS_FN fpQVELSetAllEncDisks;
} ENCLOSURE_INFO, *PENCLOSURE_INFO;

/* A list node separate from the enclosure record it points to, so pNext here walks enclosures,
   while the lists inside ENCLOSURE_INFO walk the adapters and expanders of one enclosure. */
typedef struct _ENCLOSURE_LIST {
    ENCLOSURE_INFO *pEnclosure;
    struct _ENCLOSURE_LIST *pNext;
    int listNotAllReady;
} ENCLOSURE_LIST, *PENCLOSURE_LIST;

/* One phy of an expander with something attached. */
typedef struct _SMP_PHY_INFO_LIST {
    /* Phys with nothing attached have no node, so positions in the list are not phy numbers. If
       only phys 0 and 4 are attached, there are two nodes, with phyIndex 0 and 4; look a phy up by
       this member. */
    int phyIndex;
    unsigned long long attachedSasAddress;
    /* The phy number on the attached device's side, not on this expander; phyIndex is the local
       one. */
    int attachedPhyId;
    int attachedDeviceType; /* 0 none, 1 end device, 2 edge, 3 fanout expander */
    struct _SMP_PHY_INFO_LIST *pNext;
} SMP_PHY_INFO_LIST, *PSMP_PHY_INFO_LIST;

/* One row of the join of the SES configuration and status pages. */
typedef struct _SES_JOIN_ENTRY {
    int16_t elementIndex; /* -1 in the row of a type's overall element */
    uint8_t elementType;  /* 0 in an overall row; an individual element may be 0 too */
    /* Points into the status page buffer and is not a copy, so that buffer must outlive the rows,
       and refilling it changes what they show. */
    uint8_t *pElement;   /* the element's 4 bytes in the status page */
} SES_JOIN_ENTRY, *PSES_JOIN_ENTRY;

/* ---- records and list nodes ---- */
void QVELEnclosureListFree(ENCLOSURE_LIST *pList);
int QVELEnclosureListInit(ENCLOSURE_LIST **ppList);
int QVELEnclosureGet(ENCLOSURE_LIST *pList, ENCLOSURE_INFO **ppEnc, ENCLOSURE_UNIQUE_ID unique);
int QVELEnclosureInfoInit(ENCLOSURE_INFO **ppEnc, QVEL_SAS_ENC_MODEL_ID modelId);
void QVELEnclosureInfoFree(ENCLOSURE_INFO *pEnc);
/* Failure is -1, so check the result before using it as a loop limit or an array size. */
int QVELEnclosurePortCountGet(const ENCLOSURE_INFO *pEnc);
/* A failure of -1 counts as true in C, so rule it out before treating the result as yes or no. */
int QVELEnclosureIsInternal(const ENCLOSURE_INFO *pEnc);
int QVELEnclosureEncMaxGet(void);
int QVELEnclosureRunQvelsasFolderCreate(void);

/* ---- sysfs readers ---- */
int QVELSESExpanderEnum(PQLIBSZLIST *ppList);
int QVELEnclosureExpanderInfoGet(const char *szExpanderName, EXPANDER_INFO_LIST *pInfo, BOOL master);
int QVELEnclosureExpanderModelGet(const char *szExpanderName, char *szBuf, int cbBuf);
/* The size is unsigned here, unlike in the neighbouring readers. A negative int passed in would
   turn into a very large size. */
int QVELEnclosureFileContentGet(const char *szPath, char *szBuf, unsigned int cbBuf);
int QVELEnclosureSASAddressGet(const char *szPath, unsigned long long *pAddress);
int QVELEnclosureUpperLayerDeviceNameGet(const char *szExpanderName, char *szBuf, int cbBuf);
int QVELSESExpanderDevNodeGet(const char *szExpanderName, char *szBuf, int cbBuf);

/* ---- model specs and phy lookups ---- */
int QVELEnclosureModelSpecGet(QVEL_SAS_ENC_MODEL_ID modelId, sas_enclosure_model_t **ppSpec);
void QVELEnclosureModelSpecFree(sas_enclosure_model_t *pSpec);
int QVELEnclosureHostSpecGet(QVEL_SAS_HBA_MODEL_ID modelId, sas_hba_module_t **ppSpec);
void QVELEnclosureHostSpecFree(sas_hba_module_t *pSpec);
/* Each kind of spec has its own free function, and they are not interchangeable: the model spec
   carries no maps, the host spec one and the expander spec three. */
int QVELEnclosureExpanderSpecGet(QVEL_SAS_EXPANDER_MODEL_ID modelId, sas_expander_module_t **ppSpec);
void QVELEnclosureExpanderSpecFree(sas_expander_module_t *pSpec);
int QVELEnclosureExpanderPhyMapping(QVEL_SAS_EXPANDER_MODEL_ID modelId, int phy);
int QVELEnclosureHostPhyMappingGet(QVEL_SAS_HBA_MODEL_ID modelId, int phy);
QVEL_SAS_HBA_MODEL_ID QVELEnclosureHostControllerModelIdGet(const char *szHostName);
QVEL_SAS_ENC_MODEL_ID QVELEnclosureModelIdFromHBAIDGet(QVEL_SAS_HBA_MODEL_ID hbaId);
int QVELEnclosureHostControllerModelGet(const char *szHostName, char *szBuf, int cbBuf);

/* ---- expander model ids ---- */
QVEL_SAS_EXPANDER_MODEL_ID QVELMasterExpanderModelIdGet(const char *szExpanderName);
QVEL_SAS_EXPANDER_MODEL_ID QVELSlaveExpanderModelIdGet(const char *szExpanderName);
QVEL_SAS_EXPANDER_MODEL_ID QVELAlExpanderModelIdGet(const char *szExpanderName);
QVEL_SAS_ENC_MODEL_ID QVELEnclosureModelIdFromExpanderIDGet(QVEL_SAS_EXPANDER_MODEL_ID expanderId);

/* ---- direct-attached host enclosures ---- */
int QVELEnclosurePseudoEncInfoGet(ENCLOSURE_INFO **ppEnc);
int SASHostEnum(PQLIBSZLIST *ppList);
int QVELEnclosureHwVersionGet(char *szBuf, int cbBuf);
int QVELEnclosureHBADiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady);
int HostDiskStatusGet(ENCLOSURE_INFO *pEnc, int hostId, QVEL_SAS_HBA_MODEL_ID modelId);
int HostPhyRemoteAddrGet(int hostId, int phy, unsigned long long *pAddress, int *pUsage,
                         char *szExpanderName);

/* ---- SMP phy lists ---- */
int QVELSMPExpanderPhyEnum(unsigned long long sasAddress, SMP_PHY_INFO_LIST **ppList);
void QVELSMPExpanderPhyListFree(SMP_PHY_INFO_LIST *pList);

/* ---- expander enclosure disks and wide ports ---- */
int QVELEnclosureExpanderDiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady);
/* Takes the phy list as input, so the list must be read first, with QVELSMPExpanderPhyEnum and the
   address of the same expander. */
int EnclosureDiskStatusGet(ENCLOSURE_INFO *pEnc, EXPANDER_INFO_LIST *pExpander,
                           SMP_PHY_INFO_LIST *pPhyList);
int QVELEnclosureDiskIdGetByPath(const char *szPath, int *pDiskId);

/* ---- SES pages and disk LEDs ---- */
int QVELSESReceiveDiag(int fd, int pageCode, unsigned char *pBuf, int cbBuf, int *pRspLen);
/* The rows to fill are bounded by a pair of pointers instead of a count. The caller keeps pStatus
   for as long as it uses the rows. */
int QVELSESProcessJoin(int fd, SES_JOIN_ENTRY *pJoin, SES_JOIN_ENTRY *pJoinEnd, unsigned char *pStatus,
                       int cbStatus);
int QVELSESSendEncCtl(const char *szDevPath, int operation, int elementIndex, int value);
int QVELSESDiskLedSet(const char *szDevPath, int elementIndex, int value);
int QVELEnclosureDiskLedSet(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status);
int QVELEnclosureDiskLedSetAll(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status);
int QVELEnclosureDiskLedSetByModel(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status);
int QVELEnclosureDiskLedSetAllByModel(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status);
int SESSetEncDisks(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status);
int SESSetAllEncDisks(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status);
int HostSetEncDisks(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status);
int HostSetAllEncDisks(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status);
int EnclosureDiskLedSetBySES(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status, BOOL blink);
int EnclosureDiskLedSetWithModelBlink(ENCLOSURE_INFO *pEnc, int order, QVEL_DISK_LED status);
int EnclosureDiskLedSetAllWithModelBlink(ENCLOSURE_INFO *pEnc, QVEL_DISK_LED status);
int QVELEnclosureDiskOrderToArrayElementIndex(QVEL_SAS_EXPANDER_MODEL_ID modelId, int order);

/* ---- enclosure list ---- */
int QVELEnclosureListEnum(ENCLOSURE_LIST **ppList);
ENCLOSURE_LIST *QVELEnclosureListHeadGet(ENCLOSURE_LIST *pList, BOOL unused);
ENCLOSURE_LIST *QVELEnclosureListNextGet(ENCLOSURE_LIST *pList, ENCLOSURE_LIST *pCurrent);

/* ---- expander firmware and configuration download ---- */
int QVELEnclosureExpanderFirmwareVersionGet(const char *szExpanderName, unsigned long *pVersion);
int QVELEnclosureFirmwareVersionGet(const ENCLOSURE_INFO *pEnc, unsigned long *pVersion);
/* The answer comes back through pUpToDate, which keeps a failed check apart from firmware that is
   merely outdated. Look at the return value first. */
int QVELEnclosureExpanderFirmwareIsUpToDate(const ENCLOSURE_INFO *pEnc, BOOL *pUpToDate);
int QVELEnclosureFirmwareUpdate(const ENCLOSURE_INFO *pEnc, const char *szImagePath);
int QVELEnclosureConfigUpdate(const ENCLOSURE_INFO *pEnc, const char *szImagePath);
int QVELEnclosureHandlerSelect(const ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf);
/* Works on one device path, whereas QVELEnclosureFirmwareUpdate takes a whole enclosure.
   QVELSESWriteBuffer below also lets the caller choose the transfer mode. */
int QVELSESFirmwareUpdate(const char *szDevPath, const char *szImagePath, int bufferId);
int QVELSESWriteBuffer(const char *szDevPath, const char *szImagePath, int mode, int bufferId);

#ifdef __cplusplus
}
#endif

#endif

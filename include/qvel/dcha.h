/* Client side of the dual-controller high-availability manager: logger, lock
 * files, the status file "/tmp/dcha/ha.status", the configuration
 * "/usr/qvel/etc/qveldcha/ha.conf", requests over the manager's message
 * queues, BIOS-upgrade notifications, flash mode and serial numbers.
 * The library keeps no state in memory; the manager owns "/tmp/dcha". */
#ifndef QVEL_DCHA_H
#define QVEL_DCHA_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "qvel/szlist.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- selectors, roles, paths -------------------------------------------- */

/* Whose entry a status or configuration key names. Key-name functions treat
 * every value other than 1 and 2 as the remote controller. */
typedef int DCHA_NODE;
#define DCHA_NODE_HA 1
#define DCHA_NODE_LOCAL 2
#define DCHA_NODE_REMOTE 4

/* Role numbers as the manager writes them ("local_role", "remote_role").
 * There is no role 3. Roles 0, 2 and 4 are flash mode. */
typedef int DCHA_ROLE;
#define DCHA_ROLE_UNKNOWN 0
#define DCHA_ROLE_ACTIVE 1
#define DCHA_ROLE_PASSIVE 2
#define DCHA_ROLE_JUNIOR 4

#define DCHA_DIR "/tmp/dcha"
#define DCHA_UI_DIR "/tmp/dcha/ui"
#define DCHA_STATUS_PATH "/tmp/dcha/ha.status"
#define DCHA_STATUS_CHANGED_PATH "/tmp/dcha/.dcha.status.changed"
#define DCHA_NET_CONF_CHANGING_PATH "/tmp/dcha/.dcha.net.conf.changing"
#define DCHA_CONF_PATH "/usr/qvel/etc/qveldcha/ha.conf"
#define DCHA_CONF_CACHE_PATH "/tmp/dcha/ha.info.cache"
#define DCHA_CONF_CHANGED_PATH "/tmp/dcha/.dcha.conf.changed"

/* Typed lock numbers (there is no type 4). */
#define DCHA_LOCK_CONF 0
#define DCHA_LOCK_STATUS 1
#define DCHA_LOCK_HWINFO 2
#define DCHA_LOCK_ADJUST_SYS_DISK 3
#define DCHA_LOCK_BOOT_PROCEDURE 5
#define DCHA_LOCK_BOOT_UPDATE_DAEMON 6
#define DCHA_LOCK_BOOT_RECEIVE_DAEMON 7
#define DCHA_LOCK_UI_DCHAINFO 8
#define DCHA_LOCK_UI_LOCALNODE 9
#define DCHA_LOCK_UI_REMOTENODE 10
#define DCHA_LOCK_UPGRADE_BIOS 11
#define DCHA_LOCK_HEALTHY_STATUS 12

/* Configuration key numbers. */
#define DCHA_CONF_SN 0
#define DCHA_CONF_MONITOR_IF 1
#define DCHA_CONF_MAC_ALL 2
#define DCHA_CONF_IF_ALL 3
#define DCHA_CONF_MONITOR_SERVICE 4
#define DCHA_CONF_SN_CUSTOM 5

/* ---- records ------------------------------------------------------------- */

/* The synchronised status record (texts zero-terminated within their width). */
typedef struct _DCHA_SYNC_STATUS {
    char szMonitoredIfNoStaticIp[306]; /* key 26, HA-wide node */
    char szIfHasStaticIp[306];         /* key 25 */
    char szIfSpeed[72];                /* key 11 */
    char szIfStatus[36];               /* key 10 */
    char szIfName[306];                /* key 6 */
    char szDchaIfName[306];            /* key 7 */
    char szHostIp[180];                /* key 8 */
    char szDchaIp[180];                /* key 9 */
    char szHostVersion[32];            /* key 16 */
    char szFailedHardware[144];        /* key 19 */
    char szFailedServices[144];        /* key 17 */
    char szFailedInterfaces[144];      /* key 18 */
    char szBlockingTasks[1024];        /* key 43 */
    char reserved[4];
    int32_t role; /* key 5 */
} DCHA_SYNC_STATUS;

/* "ha_runtime_status" split: low = value & 0x0F, high = value & 0xF0. */
typedef struct _DCHA_RUNTIME_STATUS {
    int low;
    int high;
} DCHA_RUNTIME_STATUS;

/* The synchronised configuration record. */
typedef struct _DCHA_SYNC_CONF {
    char szSnHa[36];        /* "sn_ha" */
    char szSn0[36];         /* "sn0" */
    char szSn1[36];         /* "sn1" */
    char szSnHaCustom[36];  /* "sn_ha_custom" */
    char szSn0Custom[36];   /* "sn0_custom" */
    char szSn1Custom[36];   /* "sn1_custom" */
    char szMonitorIf[144];  /* "monitor_if" */
    int32_t valid;          /* 1 from the reader; the writer refuses 0 */
} DCHA_SYNC_CONF;

#define DCHA_MSG_SIZE 32544
#define DCHA_MSG_TEXT_SIZE 32536
#define DCHA_MSG_DATA_MAX 32400
#define DCHA_REQ_DATA_MAX 32399

/* One queue message; the text given to msgsnd/msgrcv is everything after
 * the type. Little-endian, natural alignment gives the fixed offsets. */
typedef struct _DCHA_MSG {
    int64_t mtype;        /* 0: System V type */
    int32_t one;          /* 8: 1 in every request */
    int32_t result;       /* 12: manager's answer, non-zero success */
    int32_t wantReply;    /* 16 */
    int32_t zero1;        /* 20 */
    uint32_t dataSize;    /* 24 */
    char szSn[36];        /* 28: sender's own serial */
    char data[DCHA_MSG_DATA_MAX]; /* 64 */
    int32_t cmd;          /* 32464 */
    char procName[64];    /* 32468: not terminated when full */
    int32_t zero2;        /* 32532 */
    int64_t sendTime;     /* 32536: seconds since the epoch */
} DCHA_MSG;

/* A request as callers fill it. */
typedef struct _DCHA_REQ {
    int cmd;
    void *data;          /* or NULL */
    uint32_t dataSize;   /* 1 to 32399 when data is given */
    void *reply;         /* out: allocated answer data or NULL; caller frees */
    uint32_t replySize;  /* out: the answer's data size as received */
    int wantReply;
    int64_t timeout;     /* seconds; 0 or less means 15 */
} DCHA_REQ;

/* Data of the fail-back request (command 40), 32 bytes. */
typedef struct _DCHA_FAILBACK_INFO {
    int32_t cmd;
    int32_t zero1;
    int64_t mtype;
    int64_t sendTime;
    int32_t three;
    int32_t zero2;
} DCHA_FAILBACK_INFO;

/* ---- logging and locks (lock holder: caller's FILE *, NULL when free) --- */

/* Opens the system log (no ident, LOG_PID|LOG_CONS, LOG_USER) and writes one
 * line; the caller supplies the whole format, prefix included. */
void DCHALog(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

int DCHAGetCmdLockGroup(int cmd);
int DCHAGetCmdLockGroupIndex(int cmd);
int DCHACmdGroupFileLock(int cmd, int retries, FILE **holder);
int DCHACmdGroupFileUnlock(int cmd, FILE **holder);
int DCHAFileLock(int type, int retries, FILE **holder);
int DCHAFileUnlock(FILE **holder);
int DCHAForceFileUnlock(int type);
int QVELDCHAAdjustSystemRaidLock(FILE **holder, int lock);

/* ---- status file ---------------------------------------------------------- */

const char *DCHAGetStatusKey(DCHA_NODE node, int key);
int DCHAGetHAStatus(DCHA_NODE node, int key, char *buf, int size);
int DCHASetHAStatusImp(DCHA_NODE node, int key, const char *value);
int DCHASetHAStatus(DCHA_NODE node, int key, const char *value);
int DCHARemoveHAStatus(DCHA_NODE node, int key);
int DCHAGetAndRemoveHAStatus(DCHA_NODE node, int key, char *buf, int size);
int DCHASetStatusChangeFlag(void);
BOOL DCHAIsStatusChanged(void);
void DCHACleanStatusChangeFlag(void);
int DCHAGetSyncHAStatus(DCHA_NODE node, DCHA_SYNC_STATUS *status);
int DCHASetSyncHAStatus(DCHA_NODE node, const DCHA_SYNC_STATUS *status);
int DCHAGetOriginalRuntimeStatus(void);
DCHA_RUNTIME_STATUS DCHASplitRuntimeStatus(void);
BOOL DCHAIsListedRuntimeStatus(DCHA_RUNTIME_STATUS status);
int DCHAGetLocalBootStage(void);

/* Derived readers of the status file. */
BOOL DCHAIsNetStatusChanged(void);
BOOL DCHAIsBrixdReady(void);
BOOL DCHAIsRemoteAliveByNet(void);
BOOL DCHAIsRemoteAliveByExpanderHB(void);
BOOL DCHAIsLocalHandlerReady(void);
BOOL DCHAIsRemoteHandlerReady(void);
BOOL DCHAIsRemoteHandlerReadyAndAlive(void);
int DCHAGetRemoteBootDoneStatus(void);
BOOL DCHAIsRemoteBootDone(void);
BOOL DCHAIsRemoteBootDoneAndAlive(void);
DCHA_ROLE DCHAGetLocalRole(void);
DCHA_ROLE DCHAGetRemoteRole(void);
BOOL DCHAIsManagerRunning(void);
DCHA_ROLE DCHAGetLocalRoleIfRunning(void);
DCHA_ROLE DCHAGetRemoteRoleIfRunning(void);
int DCHAGetRemoteAlive(int *alive);
int DCHAGetHealthyStatus(int *status);
int DCHAGetHealthyStatusText(char *buf, int size);
int QVELDCHASetSystemDiskList(PQLIBSZLIST list);
int QVELDCHAGetSystemDiskList(PQLIBSZLIST *list);
int DCHASetNetConfChanging(int changing);
BOOL DCHAIsNetConfChanging(void);

/* ---- configuration ------------------------------------------------------ */

const char *DCHAGetConfKey(DCHA_NODE node, int key);
int DCHAGetHAConfImp(const char *key, char *buf, int size);
int DCHAGetHAConfCachedImp(const char *key, char *buf, int size);
int DCHAGetHAConf(DCHA_NODE node, int key, char *buf, int size);
int DCHASetHAConfImp(const char *key, const char *value);
int DCHASetHAConf(DCHA_NODE node, int key, const char *value);
int DCHAPrepareCachedConf(void);
int DCHASetConfChangeFlag(void);
BOOL DCHAIsConfChanged(void);
int DCHACleanConfChangeFlag(void);
int DCHAGetSyncHAConf(DCHA_SYNC_CONF *conf);
int DCHASetSyncHAConf(const DCHA_SYNC_CONF *conf);
int DCHAGetServiceNameList(char *buf, int size);
int DCHAIsSkipRestartService(const char *service);
int QVELDCHAGetMac(int index, char *buf, int size);

/* ---- requests to the manager -------------------------------------------- */

uint64_t DCHAGetTimeCode(void);
int64_t DCHAGetMsgIdenticalID(void);
int DCHASendReqToMgr(DCHA_REQ *req);
int DCHACleanAllMsgQueue(uint64_t timeCode);
void logMsg(int projectId, const DCHA_MSG *msg);

/* ---- BIOS upgrade, flash mode, serial numbers --------------------------- */

int QVELDCHABiosUpgradeStart(FILE **holder);
int QVELDCHABiosUpgradeEnd(FILE **holder);
int DCHABiosUpgradeStart(void);
BOOL DCHAIsBiosUpgrading(void);
int DCHARemoveBiosUpgradeFlag(void);
int GetSysVersion(int *version);
int QVELDCHAGetSerialNumber(int custom, char *buf, int size);
int DCHAGetKernelSerial(char *buf, int size, int kind);
int DCHAGetOriginalSerial(char *buf, int size);
int DCHAGetCustomSerial(char *buf, int size);
int DCHAGetRemoteSerial(char *buf, int size);
int DCHAFlashModeReboot(void);
int DCHAFlashModePoweroff(void);
int QVELDCHAPassiveReboot(void);
int QVELDCHAPassivePoweroff(void);

/* ---- upgrade notices, peer requests, health refresh --------------------- */

/* Data of the upgrade notice (command 17), 108 bytes. */
typedef struct _DCHA_UPGRADE_INFO {
    int32_t backup;       /* 0: non-zero when "/.flash_version" was backed up */
    char szSn[36];        /* 4: sender's own serial */
    char szVersion[64];   /* 40: the new flash version */
    int32_t kind;         /* 104: DCHA_UPGRADE_KIND_* */
} DCHA_UPGRADE_INFO;
#define DCHA_UPGRADE_KIND_UPGRADE 1
#define DCHA_UPGRADE_KIND_SMALL_UPDATE 2

/* A log record relayed to the peer as it is (command 34). */
#define DCHA_REMOTE_LOG_SIZE 568
typedef struct _DCHA_REMOTE_LOG {
    unsigned char bytes[DCHA_REMOTE_LOG_SIZE];
} DCHA_REMOTE_LOG;
/* Size of the notification data relayed to the peer (command 52). */
#define DCHA_NOTIFY_DATA_SIZE 6152

int QVELDCHAUpgrade(const char *version);
int QVELDCHASmallUpdate(const char *version, int backup);
int DCHAUpgrade(DCHA_UPGRADE_INFO *info);
int QVELDCHAUpgradeFail(void);
int QVELDCHASmallUpdateFail(void);
int DCHAUpgradeFail(void);
int QVELDCHASendLogToRemote(DCHA_REMOTE_LOG record);
int QVELDCHASendNotifyDataToRemote(const void *data);
int QVELDCHASendBuzzerOffCfgToRemote(void);
int QVELDCHASyncPasswdToRemote(void);
int QVELDCHARemoteFanAdjust(const void *data, int size);
int QVELDCHABonding(const char *ifList, int size);
int QVELDCHABondingDone(int value);
int QVELDCHAAdjustSystemDisk(void);
int QVELDCHAResetButtonPress(void);
int DCHACheckHealthyStatusNoWait(void);
int DCHACheckHealthyStatus(int *healthy);
/* 0 peer gone; -1 not allowed here; -2 request not sent; -3 manager not
 * running; -4 peer still alive after the wait. */
int QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(void);

/* ---- network-interface information of the controller pair -------------- */

#define DCHA_IF_ENTRIES 9

/* Entry 0: the heartbeat link; entry e (1 to 8): the port with index e - 1. */
typedef struct _DCHA_IF_PORT {
    int32_t number;      /* -1 unused */
    int32_t bond;        /* bond index, -1 for none */
    int32_t monitored;
    int32_t staticIp;
    int32_t present;     /* named in the names list */
    int32_t localSpeed;  /* -1 unknown */
    int32_t remoteSpeed; /* -1 unknown */
} DCHA_IF_PORT;

typedef struct _DCHA_IF_BOND {
    int32_t number;            /* the bond index, -1 unused */
    int32_t members;           /* -1 unused */
    int32_t lowestLocalSpeed;  /* -1 unknown */
    int32_t lowestRemoteSpeed; /* -1 unknown */
    int32_t monitored;
    int32_t staticIp;
} DCHA_IF_BOND;

typedef struct _DCHA_IF_NAME {
    int32_t isBond;
    int32_t monitored;
    int32_t number;   /* port entry number or bond index, -1 unused */
    char szName[16];
} DCHA_IF_NAME;

typedef struct _DCHA_CONF_IF_INFO {
    DCHA_IF_PORT ports[DCHA_IF_ENTRIES];
    DCHA_IF_BOND bonds[DCHA_IF_ENTRIES];
    DCHA_IF_NAME names[DCHA_IF_ENTRIES];
    int32_t portCount; /* highest entry number in use plus one */
    int32_t bondCount; /* highest bond index plus one, 0 without bonds */
    int32_t nameCount;
} DCHA_CONF_IF_INFO;

int DCHAGetConfIfInfo(DCHA_CONF_IF_INFO *info);
BOOL DCHAIsHeartbeatLinkNormal(void);
int DCHAParseIFIndex(const char *name, int *index, int ports, int bonds);
BOOL DCHAValidateIFPrefix(const char *name, int ports, int bonds);

/* ---- event filters, own priority, console output ------------------------ */

BOOL DCHAIsListedEventId(uint64_t id);
BOOL DCHAIsListedHardwareEvent(const char *name);
int DCHASetOwnPriority(int nice, int ioprio, int oomScore);
int DCHAConsoleOutput(const char *text);

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(DCHA_MSG) == DCHA_MSG_SIZE, "queue message layout");
static_assert(offsetof(DCHA_MSG, data) == 64 && offsetof(DCHA_MSG, cmd) == 32464 &&
                  offsetof(DCHA_MSG, procName) == 32468 && offsetof(DCHA_MSG, sendTime) == 32536,
              "queue message offsets");
static_assert(sizeof(DCHA_FAILBACK_INFO) == 32, "fail-back data");
static_assert(sizeof(DCHA_UPGRADE_INFO) == 108 && offsetof(DCHA_UPGRADE_INFO, szVersion) == 40 &&
                  offsetof(DCHA_UPGRADE_INFO, kind) == 104,
              "upgrade notice data");
static_assert(sizeof(DCHA_REMOTE_LOG) == DCHA_REMOTE_LOG_SIZE, "relayed log record");
#endif

#endif /* QVEL_DCHA_H */

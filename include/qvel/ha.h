/* Client side of the two-node high-availability package: logger, running and
 * role tests, and the small string and process helpers of the library. */
#ifndef QVEL_HA_H
#define QVEL_HA_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#include "qvel/szhash.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the system log (no ident, LOG_PID|LOG_CONS, LOG_USER) and writes the
 * formatted text at the priority; reopens on every call. */
void HALog(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* 1 when HA runs on this node, else 0. Leaves "/tmp/.ha.not.running" behind
 * when it decides HA is off, and answers 0 while that file stays. */
int HAIsRunning(void);

/* 1 when HA runs and this node holds the active role, else 0. */
int HAIsRoleActive(void);

/* 1 when the pid in "/var/run/corosync.pid" is alive, else 0. */
int HAIsCorosyncAlive(void);

/* snprintf that fails (-1) when the text needs size bytes or more; the buffer
 * then holds the truncated text. Else the length written. */
int HASnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));


/* ---- configuration store, process priority, resource locks, host names,
 * serial and passive-server queries ---- */

/* 1 when a passive server is present, 0 absent, -1 when the cluster state
 * tells neither. */
int HAIsPassiveServerPresent(void);

/* The pair's serial number (custom != 0: the custom serial), falling back to
 * this machine's own. 0 or -1. */
int HAGetSN(int custom, char *buf, int size);

/* Configuration types: 0..40 real keys (30..40 per LAN, index 0..11),
 * 41..48 local/remote views, 49 invalid. */
typedef int HA_CONF_TYPE;
#define HA_CONF_LAN_NUM 12
#define HA_CONF_TYPE_LAST_REAL 40
#define HA_CONF_TYPE_LAST_VIRTUAL 48
#define HA_CONF_TYPE_INVALID 49

/* The whole configuration as fixed fields, 2,962 bytes. */
typedef struct _HA_CONF_RECORD {
    char drbd_if[16];
    char drbd_if_origin[16];
    char drbd_ip0[20];
    char drbd_ip1[20];
    char drbd_netmask[20];
    char drbd_bond_mode_origin[2];
    char drbd_mtu_origin[6];
    char host0[64];
    char host1[64];
    char ip0[20];
    char ip1[20];
    char ping_serv_ip[20];
    char corosync_key[10];
    char ha_sn[36];
    char ha_sn_custom[32];
    char ha_model[16];
    char ha_unique[64];
    char ha_hostname[64];
    char ha_if_main[16];
    char ha_gateway[20];
    char ha_if[HA_CONF_LAN_NUM][16];
    char ha_ip[HA_CONF_LAN_NUM][20];
    char ha_netmask[HA_CONF_LAN_NUM][20];
    char ha_if_enabled[HA_CONF_LAN_NUM][8];
    char ha_bond_if[HA_CONF_LAN_NUM][16];
    char ha_bond_ip[HA_CONF_LAN_NUM][20];
    char ha_bond_netmask[HA_CONF_LAN_NUM][20];
    char ha_bond_if_enabled[HA_CONF_LAN_NUM][8];
    char ha_mac[HA_CONF_LAN_NUM][18];
    char mac0[HA_CONF_LAN_NUM][18];
    char mac1[HA_CONF_LAN_NUM][18];
    char begin_time[32];
    char is_hybrid[8];
    char model_group[16];
    char model0[64];
    char model1[64];
    char maxdisks0[4];
    char maxdisks1[4];
    char sn0[16];
    char sn1[16];
    char lan_num[8];
} HA_CONF_RECORD, *PHA_CONF_RECORD;

/* Kind of a network interface by its name's prefix. */
typedef int HA_NET_IF_TYPE;
#define HA_NET_IF_ETH 0
#define HA_NET_IF_BOND 1
#define HA_NET_IF_OVS_ETH 2
#define HA_NET_IF_OVS_BOND 3
#define HA_NET_IF_UNKNOWN 4

typedef struct _HA_NET_IF {
    int type;
    int index;
} HA_NET_IF, *PHA_NET_IF;

BOOL HAConfGetKeyName(int type, int idx, char *key /* 32 bytes */);
BOOL HAConfReadKey(const char *path, const char *key, char *value /* 1,024 bytes */);
BOOL HAConfMapType(int type, int *realType);
int HAGetHostDirection(void);
int HAConfGet(int type, int idx, char *buf, int size);
int HAConfSet(int type, int idx, const char *value);
int HAConfLoad(HA_CONF_RECORD *rec);
int HAConfSave(const HA_CONF_RECORD *rec);
int HAConfReset(void);
int HAConfPutHashValue(PQLIBSZHASH *hash, int type, const char *value, int idx);
int HAConfSaveAndDropCache(PQLIBSZHASH hash);
int HAConfTypeOfNode(int nodeType);
int HAGetHeartbeatInterface(char *buf, int size);
int HAConfGetClusterHostname(char *buf, int size);
int HAConfSetClusterHostname(const char *name);
int HAGetHostname(char *buf, int size, int local);
int HAGetMainInterface(char *buf, int size);
HA_NET_IF_TYPE HAGetNetIfType(const char *ifname);
int HAGetNetIfIndex(const char *ifname, HA_NET_IF *netIf);
int HAGetInterfaceConf(int field, const char *ifname, char *buf, int size);
int HAGetInterfaceAddress(const char *ifname, char *addr, int addrSize, char *mask, int maskSize,
                          int *enabled);
int HASetInterfaceConf(const char *ifname, const char *addr, const char *mask, int enable);
int HAGetOriginalMac(int lan, char *buf, int size);
int HAConfCleanRemoteInfo(void);

/* Priorities of the calling process; INT_MIN in an OOM field means unset. */
typedef struct _HA_PRIORITY {
    int nice;
    int ioprio;
    int oomScoreAdj;
    int oomAdj;
} HA_PRIORITY, *PHA_PRIORITY;

BOOL HACheckIfChangePriority(void);
BOOL HAGetPriority(int *nice, int *ioprio, int *oomScoreAdj, int *oomAdj);
void HASetPriority(int nice, int ioprio, int oomScoreAdj, int oomAdj);

/* Resource locks under "/tmp/ha/", types 0..14. */
typedef int HA_RESOURCE_LOCK_TYPE;
#define HA_RESOURCE_LOCK_NUM 15

int HAResourceLockIndex(HA_RESOURCE_LOCK_TYPE type);
int HAResourceLock(FILE **holder, HA_RESOURCE_LOCK_TYPE type, int tries);
int HAResourceUnlock(FILE **holder);
int HANetLnxGetHostname(char *buf /* 64 bytes */);
int HAGetOriginalHostname(char *buf /* 64 bytes */);
int HAIsSafeMode(void);
/* ---- end of configuration store block ---- */

/* ---- node status, status files, tool environment, cluster-manager
 * wrappers ---- */

/* How the library names a node. */
typedef int HA_NODE_TYPE;
#define HA_NODE_LOCAL 1
#define HA_NODE_REMOTE 2
#define HA_NODE_HOST0 3
#define HA_NODE_HOST1 4

/* Bits of one host's line in "/tmp/ha/ha_node_status". */
typedef int HA_CRM_STATUS;
#define HA_CRM_UNCLEAN 2
#define HA_CRM_ONLINE 4
#define HA_CRM_OFFLINE 8
#define HA_CRM_STANDBY 16
#define HA_CRM_ONFAIL 32
#define HA_CRM_PENDING 64

typedef int HA_NODE_STATUS;
#define HA_NODE_STATUS_UNKNOWN 0
#define HA_NODE_STATUS_STANDALONE 1
#define HA_NODE_STATUS_NONE 2
#define HA_NODE_STATUS_ONLINE 3
#define HA_NODE_STATUS_WARNING_ONLINE 4
#define HA_NODE_STATUS_WARNING_OFFLINE 5
#define HA_NODE_STATUS_OFFLINE 6
#define HA_NODE_STATUS_ERROR 7

/* Answer of the marker-resource check: 0 no answer, 1 DUMMY_END runs,
 * 2 DUMMY_START down but the four steps run, 3 one step down, 4 DUMMY_START
 * runs without DUMMY_END, 5 safe mode. */
typedef int HA_RESOURCE_PROGRESS;

/* 0 "qvelha_", 1 "qvellogset_". */
typedef int HA_SYNC_LOG_KIND;

HA_CRM_STATUS HAGetNodeCrmStatus(const char *host);
HA_NODE_STATUS HAGetNodeStatus(HA_NODE_TYPE type);
const char *HANodeStatusName(HA_NODE_STATUS status);
int HAGetNodeHostname(HA_NODE_TYPE type, char *buf, int size);
HA_RESOURCE_PROGRESS HACheckNodeDummyResources(HA_NODE_TYPE type);
HA_RESOURCE_PROGRESS HACheckLocalDummyResources(void);
int HAGetSyncLogPath(HA_NODE_TYPE type, HA_SYNC_LOG_KIND kind, char *buf, size_t size);

/* State of the pair: 1 both online, 2 other, 3 a node in error, 4 no cluster,
 * 5 one online and the other not configured. */
typedef int HA_CLUSTER_STATE;
#define HA_CLUSTER_BOTH_ONLINE 1
#define HA_CLUSTER_OTHER 2
#define HA_CLUSTER_NODE_ERROR 3
#define HA_CLUSTER_NONE 4
#define HA_CLUSTER_SINGLE 5

/* One interface of HAGetLanConfig; the last field stays zero. */
typedef struct _HA_LAN_CONFIG {
    char ifname[16];
    char addr[20];
    char netmask[20];
    int reserved;
} HA_LAN_CONFIG, *PHA_LAN_CONFIG;
#define HA_LAN_CONFIG_NUM 12

int HAFileHasLine(const char *path, const char *value);
int HAFileTakeFirstLine(const char *path, char *buf, int size);
int HAIsPacemakerAlive(void);
int HAIsClusterDaemonAlive(void);
HA_CLUSTER_STATE HAGetClusterState(void);
int HAGetLanConfig(HA_LAN_CONFIG *records, int count);
int HAGetBindingProgress(int *progress);
int HASetBindingProgress(int progress);
int HAGetUnbindingProgress(int *progress);
int HASetUnbindingProgress(int progress);
int HAIsPassiveBinding(void);
int HAIsNodeAddress(const char *addr);
int HASetToolEnv(void);

/* Rule location constraints that forbid "DUMMY_START" on a node. */
typedef int HA_CRM_RULE;
#define HA_CRM_RULE_SYNC_DONE 0
#define HA_CRM_RULE_CONF_SYNC_DONE 1
#define HA_CRM_RULE_SPACE_SYNC 2
#define HA_CRM_RULE_SERV_FAIL 3
#define HA_CRM_RULE_MEMSIZE 4
#define HA_CRM_RULE_PING_SERVER 5
#define HA_CRM_RULE_SB 6
#define HA_CRM_RULE_VER_MISMATCH 7
#define HA_CRM_RULE_TEMP 8

int HACrmIsResourceManaged(const char *resource);
int HACrmHasTargetRole(const char *resource);
int HACrmConstraintExists(const char *id);
int HACrmRuleName(char *buf /* 1,024 bytes */, HA_CRM_RULE kind, const char *host);
/* Up to five runs of argv (argument 0 the tool), each followed by the check
 * of name; 1 as soon as the check answers expected. */
int HACrmRetryCheck(const char *name, int (*check)(const char *), int expected, char *const argv[]);
int HACrmSetIPManaged(int managed);
int HACrmIsIPUnmanaged(void);
int HACrmUnmanageIP(void);
int HACrmManageIP(void);
int HACrmRunIPAgent(int stop);
int HACrmRestartIP(void);
int HACrmHasFailCount(HA_NODE_TYPE node);
int HACrmWaitNodeOnline(HA_NODE_TYPE node);
int HACrmCleanState(void);
int HACrmSetLocationConstraint(int add, HA_NODE_TYPE node, HA_CRM_RULE kind);
int HACrmHasLocationConstraint(HA_NODE_TYPE node, HA_CRM_RULE kind);
int HACrmHasRuleConstraint(HA_NODE_TYPE node);
int HACrmRemoveAllConstraints(HA_NODE_TYPE node);
int HACrmIsNodeExist(HA_NODE_TYPE node);
int HACrmBumpAdminEpoch(void);
int HACrmGetResourceLocations(const char *host, const char *resource);
int HACrmIsResourceRunning(const char *resource);
int HACrmStandby(HA_NODE_TYPE node);
int HACrmCheckAllEnd(void);
int HAUnbindRemote(const char *text);
/* ---- end of node status and cluster-manager block ---- */

#ifdef __cplusplus
}  /* extern "C" */

#include <string>

/* The text formatted into a 4,096-byte buffer: at most 4,095 characters. */
std::string HAStringPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* 0 with the value; 1 when the variable is unset (value empty); -1 when the
 * name is empty or the value is 4,096 bytes or longer. */
int HAGetEnvString(const std::string &name, std::string &value);

/* true with the target of "/proc/<pid>/exe"; false when readlink fails or the
 * target fills 1,024 bytes (path then empty). */
bool HAGetExePath(pid_t pid, std::string &path);

/* The original host name (empty on failure). */
std::string HAGetHostnameString();

#include <set>
/* The names of the cluster's member nodes (crm_node --list) replace *nodes:
 * their number, or -1 with *nodes unchanged. */
int HACrmListNodes(std::set<std::string> &nodes);
#endif

#endif /* QVEL_HA_H */

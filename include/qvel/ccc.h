/* The virtual-machine cluster gate: whether the cluster lets this host move to
 * the new version, and its prepare and rollback around the upgrade. */
#ifndef QVEL_CCC_H
#define QVEL_CCC_H

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of CCCCheckCompatibleVersion. */
enum {
    CCC_VERSION_COMPATIBLE = 0,
    CCC_VERSION_UNREADABLE = 1,
    CCC_VERSION_INCOMPATIBLE = 2,
};

/* Results of the hard and soft checks. */
typedef int CCC_CHECK_RESULT;
enum {
    CCC_CHECK_ERROR = -1,
    CCC_CHECK_PASS = 0,
    CCC_CHECK_UNHEALTHY = 1,      /* hard check: the cluster is not healthy */
    CCC_CHECK_VM_RUNNING = 2,     /* hard check: some guests still run */
    CCC_CHECK_WARN = 1,           /* soft check: incompatible after the update */
};

/* Result of CCCHostUpgradePrepare; any value not listed is the prepare
 * program's own exit code. */
typedef int CCC_PREPARE_RESULT;
enum {
    CCC_PREPARE_FAILED = -1,          /* version check or cluster size failed */
    CCC_PREPARE_READY = 0,
    CCC_PREPARE_ALREADY_UPGRADING = 1,
    CCC_PREPARE_NO_PROGRAM = 4,       /* no prepare program, or no child / killed */
};

/* Default compatibility floor when no override file applies. */
#define CCC_DEFAULT_COMPATIBLE_BUILD 23527
#define CCC_DEFAULT_COMPATIBLE_SMALLFIX 0

BOOL CCCIsRunning(void);
BOOL CCCIsIncompatibleUpgrading(void);
int CCCGetVersion(int *buildNumber, int *smallfixNumber);
int CCCGetCompatibleVersion(int *buildNumber, int *smallfixNumber);
int CCCCheckCompatibleVersion(void);
void CCCShutdownGuests(void);
CCC_CHECK_RESULT CCCHostUpgradePreHardCheck(void);
CCC_CHECK_RESULT CCCHostUpgradePreSoftCheck(void);
CCC_PREPARE_RESULT CCCHostUpgradePrepare(void);
int CCCUpgradePrepareRollback(void);

#ifdef __cplusplus
}
#endif

#endif /* QVEL_CCC_H */

/* Hook tables of -k pre / -k post and the actions they run. */
#ifndef UPDATER_HOOK_ACTIONS_H
#define UPDATER_HOOK_ACTIONS_H

#include <stdint.h>
#include <stdio.h>

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOOK_TYPE_SOFT 1u
#define HOOK_TYPE_HARD 2u

/* One row: runs when the running build is at most iVersion (0: always). A
 * null action ends a table. */
typedef struct _UPDT_HOOK {
    uint32_t iVersion;
    int (*pfnAction)(void);
    uint32_t type;
} UPDT_HOOK, *PUPDT_HOOK;

extern const UPDT_HOOK gPreHookTable[];
extern const UPDT_HOOK gPostHookTable[];

/* 0 when the row did not apply or its action gave 0; the action's non-zero
 * result; -1 for a null row. */
int UPDTHookExecute(const UPDT_HOOK *hook, uint32_t build);
/* The action's result as a child's exit code (0..255); -1 when fork fails. */
int UPDTHookRunAction(int (*action)(void));

int UPDTPreHookCccAnalyze(void);
int UPDTPreHookHaUpgradeSync(void);
int UPDTPreHookHaPatchCheck(void);
int UPDTPreHookCopyRemoteDiskInfo(void);
int UPDTPreHookSyncKpti(void);
/* 1 when the partner confirmed the setting, else 0. */
int UPDTSetRemoteKpti(BOOL enable);
int UPDTPostHookCccRollback(void);

/* vsnprintf with a 512-byte limit: the length, or -1 when the text needs 512
 * characters or more or formatting fails. */
int UPDTFormatBuffer(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
/* Reads the stream to its end into a new heap text stored in *out (which must
 * be null): its length plus 1, or 0 with nothing stored. */
size_t UPDTReadStreamAll(FILE *fp, char **out);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_HOOK_ACTIONS_H */

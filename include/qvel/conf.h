/* System-information flags: what the model supports and a few states of the
 * running system, read as "yes" values from the system information files.
 * None of them fails: a missing file, key or unreadable value gives FALSE. */
#ifndef QVEL_CONF_H
#define QVEL_CONF_H

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_INFO_CONF_DEFAULTS "/etc.defaults/qvelinfo.conf"
#define QVEL_INFO_CONF "/etc/qvelinfo.conf"

/* TRUE when the key of "/etc.defaults/qvelinfo.conf" is "yes" in any case
 * (values of five or more characters are FALSE). */
BOOL QLIBCConfCheckYes(const char *szKey);
/* Dual-controller model ("support_dual_head"); remembered in the process and
 * in the markers "/tmp/.dualhead" and "/tmp/.not.dualhead". */
BOOL QLIBCConfSupportDualHead(void);
/* The disaster-recovery service runs ("runsystemdr" of "/etc/qvelinfo.conf");
 * remembered only in "/tmp/.systemdr.running" and "/tmp/.systemdr.not.running". */
BOOL QLIBCConfSystemDrRunning(void);
/* SAS enclosures ("supportsas"), remembered once known. */
BOOL QLIBCConfSupportSas(void);
/* Read once per process. */
BOOL QLIBCConfSupportRaid(void);   /* "supportraid", any case */
BOOL QLIBCConfIsDockelle(void);    /* "dockelle", any case */
BOOL QLIBCConfIsTovikNxm(void);    /* "tovik_nxm", exactly "yes" */
BOOL QLIBCConfSupportUart2(void);  /* "supportuart2", exactly "yes" */

#ifdef __cplusplus
}
#endif

#endif

/* The stages of the full upgrade after the flash stage, and the reset of the
 * upgrade reason in the failure exit. */
#ifndef UPDATER_CLOSING_H
#define UPDATER_CLOSING_H

#include "updater/updater.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The frame (full_upgrade.cpp) calls these in order after the flash stage,
 * or after the analysis when the patch holds "noflashupdate"; after them it
 * writes the success record itself (R:0 or S:0, the success line in syslog
 * and in the update log) and takes the success exit.
 *
 * Enclosure firmware stage (it decides itself whether it applies: SAS model,
 * not -r): 0 to go on, else the exit code (66) with run->failRollsBack set;
 * run->stage stays as it is ('A' without flash stage, else 'P'). */
int UPDTEnclosureFirmwareStage(UPDT_RUN_STATE *run);
/* Copy phase (stage 'C'): 0 to go on, else the exit code (61, 26) with
 * run->stage and run->failRollsBack set. */
int UPDTCopyPhase(UPDT_RUN_STATE *run);
/* Refreshes "sas_fw_upgrade_tool" on the volume from the patch when the patch
 * carries an executable one (small and group updates); never stops the run. */
void UPDTRefreshSasTool(void);
/* Post-action step, called after the frame logged
 * "==== Finish updater post-action ===="; its result is ignored. */
int UPDTPostAction(void);
/* Dump of the database of old systems (build 5873 and older) through the
 * script "/tmp/.@DDPGDUMP.sh"; never stops the run. */
void UPDTDumpPostgreSQL(void);
/* Removes "nxm-upgrade" from the "custom" lists of the package services. */
void UPDTResetUpgradeReason(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_CLOSING_H */

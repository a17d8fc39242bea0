/* The stages of the full upgrade after the flash stage, and the reset of the
 * upgrade reason in the failure exit. */
#ifndef UPDATER_CLOSING_H
#define UPDATER_CLOSING_H

#include "updater/updater.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Enclosure firmware stage: 0 to go on, else the exit code (66) with
 * run->stage and run->failRollsBack set. */
int UPDTEnclosureFirmwareStage(UPDT_RUN_STATE *run);
/* Copy phase (stage 'C'): 0 to go on, else the exit code (61, 26) with
 * run->stage and run->failRollsBack set. */
int UPDTCopyPhase(UPDT_RUN_STATE *run);
/* Post-action step; its result is ignored. */
int UPDTPostAction(void);
/* Dump of the database of old systems; never stops the run. */
void UPDTDumpPostgreSQL(void);
/* Removes "nxm-upgrade" from the "custom" lists of the package services. */
void UPDTResetUpgradeReason(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_CLOSING_H */

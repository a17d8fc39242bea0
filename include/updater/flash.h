/* The flash stage of the full upgrade. */
#ifndef UPDATER_FLASH_H
#define UPDATER_FLASH_H

#include "updater/updater.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the new boot images; called unless the patch holds "noflashupdate".
 * 0: the stage completed, run->stage is 'P' and run->rollback is on.
 * Otherwise the exit code, with run->stage and run->failRollsBack (and, for
 * the failures that roll back, run->rollback) set for the failure exit, which
 * the frame then runs. Its step 3 repeats the frame's steps 1 and 2 through
 * UPDTOpenStartDir and UPDTEnterPatchDir (updater.h). */
int UPDTFlashStage(UPDT_RUN_STATE *run);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_FLASH_H */

/* The flash stage of the full upgrade: the boot image set on the second boot
 * partition (or the eMMC boot partition), the factory partition's loader,
 * the first-partition refresh of a group update, and the BIOS. */
#ifndef UPDATER_FLASH_H
#define UPDATER_FLASH_H

#include "updater/updater.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_UBOOT_CHECK_SCRIPT "uboot_do_upd.sh"
#define UPDT_REFRESH_BOOT1_TAG ".update_qvelboot1"

/* Writes the new boot images; called unless the patch holds "noflashupdate".
 * 0: the stage completed, run->stage is 'P' and run->rollback is on.
 * Otherwise the exit code, with run->stage and run->failRollsBack (and, for
 * the failures that roll back, run->rollback) set for the failure exit, which
 * the frame then runs. Its step 3 repeats the frame's steps 1 and 2 through
 * UPDTOpenStartDir and UPDTEnterPatchDir (updater.h). */
int UPDTFlashStage(UPDT_RUN_STATE *run);

/* Group update: copies the patch's "rd.gz", "zImage" and loader
 * configuration onto the first boot partition, up to five tries.
 * 0 done; 21 after the fifth failed try. */
int UPDTRefreshFirstBootPartition(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_FLASH_H */

/* Staging of the patch on the volume: the root archive "hda1.tgz" as
 * "QvelUpgrade.tar" (decompressed) or "QvelUpgrade.tar.gz" (moved) with its
 * one-line manifest "checksum.qvel", and the package archives, the index
 * database, the image archive and the SAS tool beside it, for the next boot. */
#ifndef UPDATER_STAGING_H
#define UPDATER_STAGING_H

#include "updater/analysis.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stages the patch of gszPatchDir on gszVolumePath. blForceDecompress (option
 * -x) decompresses whatever the room. 0 staged; -1 failed, after everything
 * staged was removed again and a moved "hda1.tgz" was put back. */
int UPDTStageSystemArchive(const PATCH_VERSION_INFO *pInfo, int blForceDecompress);

/* Removes the staged names from the volume; failures are only logged. An
 * archive that this run moved out of the patch is moved back, not removed. */
void UPDTRemoveStagedFiles(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_STAGING_H */

/* Staging of the patch on the volume. */
#ifndef UPDATER_STAGING_H
#define UPDATER_STAGING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes the staged names from the volume; failures are only logged. */
void UPDTRemoveStagedFiles(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_STAGING_H */

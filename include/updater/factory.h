/* The factory-partition loader update: the boot loader on the first boot
 * partition ("/dev/qvelboot1"), its version file "GRUB_VER" and the loader
 * directory's checksum manifest. All three work in the patch directory (the
 * working directory) and mount the partition at "/tmp/bootmnt" only for the
 * length of one step. */
#ifndef UPDATER_FACTORY_H
#define UPDATER_FACTORY_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 nothing to do (or a step that decides nothing failed); 1 the loader and
 * its manifest lines were installed (the value is the verify mask to use);
 * -1 the update failed. The patch's "GRUB_VER" is not installed here: that
 * waits until the loader verified. */
int UPDTUpdateGrub(void);

/* Bit 0 checks the loader directory on the mounted partition, a mask above 1
 * also the partition's top directory; 0 is invalid. 0 when the checked
 * directories match their manifests, else -1. The caller mounts. */
int QVELFactoryVerifyPatch(int iVerifyMask);

/* 0 when the loader is current and verified; 21 when it could not be updated
 * or verified (also for a null pointer); negative when the last attempt failed
 * inside the loader update. *stop is set when the run must end at once. */
int UPDTUpdateFactoryPartition(int *stop);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_FACTORY_H */

/* BIOS flashing through the vendor's tool, in the working directory (the -b
 * directory, or the patch directory in the flash stage). */
#ifndef UPDATER_BIOS_H
#define UPDATER_BIOS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 the AMI tool flashed the BIOS; 0 nothing was flashed (no image, image not
 * newer, platform mismatch, skip list, an unreadable ROM id) or the Insyde
 * tool succeeded; -1 failure. */
int UPDTUpgradeBios(void);

/* The EFI platform's vendor path: 0 flashed or no image; -1 failure. */
int UPDTUpgradeBiosInsyde(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_BIOS_H */

/* BIOS flashing through the vendor's tool. */
#ifndef UPDATER_BIOS_H
#define UPDATER_BIOS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Works in the working directory. 1 flashed; 0 nothing done; -1 failure. */
int UPDTUpgradeBios(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_BIOS_H */

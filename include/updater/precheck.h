/* The upgrade pre-check (option -p). */
#ifndef UPDATER_PRECHECK_H
#define UPDATER_PRECHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 nothing to tell; 62 a reason was written or the check could not run. */
int UPDTPreCheck(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_PRECHECK_H */

/* The factory-partition loader update. */
#ifndef UPDATER_FACTORY_H
#define UPDATER_FACTORY_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the loader is current and verified; 21 when it could not be updated
 * or verified (also for a null pointer); negative when the last attempt failed
 * inside the loader update. *stop is set when the run must end at once. */
int UPDTUpdateFactoryPartition(int *stop);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_FACTORY_H */

/*
 * Finds the boot semaphore or creates it with the value 1, which means free; *pSemId is written on
 * success only.
 */
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>

#include "qvel/boot.h"

extern "C" BOOL QVELBootSemGet(int *pSemId) {
    if (pSemId == nullptr) return FALSE;
    // IPC_EXCL tells the creator from later callers: setting the value again would free a lock in
    // use.
    int id = ::semget(QVEL_BOOT_SEM_KEY, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
        // The creator makes the partitions free.
        if (::semctl(id, 0, SETVAL, 1) != 0) return FALSE;
    } else {
        if (errno != EEXIST) return FALSE;
        id = ::semget(QVEL_BOOT_SEM_KEY, 1, 0666);
        if (id < 0) return FALSE;
    }
    *pSemId = id;
    return TRUE;
}

/*
 * Raises the semaphore by one without asking whether this process took it, so callers must know
 * that they did.
 */
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>

#include "boot_internal.hpp"
#include "qvel/boot.h"

extern "C" BOOL QVELBootSemSignal(void) {
    int id = -1;
    if (!QVELBootSemGet(&id)) {
        syslog(LOG_ERR, "QVELBootSemGet fail\n");
        return FALSE;
    }
    // SEM_UNDO cancels the adjustment left by the lock's -1; without it, process exit would raise
    // the semaphore a second time.
    struct sembuf op = {0, 1, SEM_UNDO};
    if (::semop(id, &op, 1) != 0) {
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", id, errno);
        return FALSE;
    }
    return TRUE;
}

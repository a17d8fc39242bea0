/*
 * Takes the boot lock in two steps, first the System V semaphore and then, where supported, a "1"
 * written to the install flag. The process counts as holder once both have worked, and a failure
 * on the way gives back what was already taken.
 */
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>

#include "boot_internal.hpp"
#include "qvel/boot.h"
#include "qvel/proc.h"
#include "qvel/support/raii.hpp"

extern "C" BOOL QVELBootLock(void) {
    // Waiting again would wait for ourselves forever.
    if (qvel::boot::HeldByThisProcess()) {
        BOOT_LOG("boot lock is already held by this process");
        return FALSE;
    }
    int id = -1;
    if (!QVELBootSemGet(&id)) {
        syslog(LOG_ERR, "QVELBootSemGet fail\n");
        syslog(LOG_ERR, "Wait fail");
        return FALSE;
    }
    // The semaphore stands at 1 when free, so the second taker sleeps here. SEM_UNDO lets the
    // kernel return the unit if the holder dies without unlocking.
    struct sembuf op = {0, -1, SEM_UNDO};
    if (::semop(id, &op, 1) != 0) {
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", id, errno);
        syslog(LOG_ERR, "Wait fail");
        return FALSE;
    }
    if (QVELBootInstallFlagSupported()) {
        qvel::UniqueFd fd(::open(QVEL_INSTALL_FLAG_PATH, O_RDWR | O_CLOEXEC));
        if (!fd) {
            BOOT_LOG("failed to open %s", QVEL_INSTALL_FLAG_PATH);
            // The held record is not set yet, so QVELBootUnlock would refuse; the semaphore is
            // raised directly.
            QVELBootSemSignal();
            return FALSE;
        }
        if (QLIBCProcWrite(fd.get(), "1", 1) < 1) {
            BOOT_LOG("failed to inc refcnt on %s", QVEL_INSTALL_FLAG_PATH);
            fd.reset();
            QVELBootSemSignal();
            return FALSE;
        }
    }
    // Set last, so a failed attempt never leaves this process marked as holder.
    qvel::boot::SetHeld(true);
    return TRUE;
}

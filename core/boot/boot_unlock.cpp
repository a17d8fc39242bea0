/*
 * Undoes QVELBootLock in reverse order: the install flag gets its "0" while the semaphore still
 * keeps others out, then the semaphore is raised and the held record cleared.
 */
#include <fcntl.h>

#include "boot_internal.hpp"
#include "qvel/boot.h"
#include "qvel/proc.h"
#include "qvel/support/raii.hpp"

extern "C" BOOL QVELBootUnlock(void) {
    // Raising a semaphore this process does not hold would let two holders in.
    if (!qvel::boot::HeldByThisProcess()) {
        BOOT_LOG("boot lock is not held by this process");
        return FALSE;
    }
    BOOL ok = TRUE;
    if (QVELBootInstallFlagSupported()) {
        qvel::UniqueFd fd(::open(QVEL_INSTALL_FLAG_PATH, O_RDWR | O_CLOEXEC));
        if (!fd) {
            BOOT_LOG("failed to open %s", QVEL_INSTALL_FLAG_PATH);
            // A flag failure only changes the result; the semaphore is still given back, so other
            // processes are not blocked by it.
            ok = FALSE;
        } else if (QLIBCProcWrite(fd.get(), "0", 1) < 1) {
            BOOT_LOG("failed to dec refcnt on %s", QVEL_INSTALL_FLAG_PATH);
            ok = FALSE;
        }
    }
    if (!QVELBootSemSignal()) syslog(LOG_ERR, "Signal fail");
    qvel::boot::SetHeld(false);
    return ok;
}

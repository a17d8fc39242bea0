// UPDTUpdateFactoryPartition: up to five attempts of loader update and
// verification.
#include <exception>

#include "factory_internal.hpp"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/factory.h"
#include "updater/updater.h"

namespace updt::factory {
namespace {
constexpr int kAttempts = 5;

// The patch's version file goes on the partition once its loader verified.
void InstallVersionFile() {
    if (!FileExists(kVersionFile)) return;
    int rc = RunShell(qvel::ShellFormat("cp -f %s %s/%s", kVersionFile, kMountDir, kVersionFile).c_str());
    if (rc != 0) QLOG_ERR("Failed to update %s, Error[%d]", kVersionFile, rc);
}

// Gives 0 when no loader was installed or the new one verified. Otherwise the last attempt decides
// the result: the negative value of UPDTUpdateGrub, or UPDT_EXIT_FLASH when mounting or verifying
// failed.
int UpdateFactoryPartition(int *stop) {
    *stop = 0;
    int result = UPDT_EXIT_FLASH;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int updated = UPDTUpdateGrub();
        // Zero means that this attempt installed no loader, so there is nothing to verify.
        if (updated == 0) return 0;
        if (updated < 0) {
            QLOG(LOG_INFO, "failed to update factory partition, retry %d", attempt);
            result = updated;
            continue;
        }
        // Replaces a negative value kept from an earlier attempt, so that a failed mount or check
        // below is not reported as an install failure.
        result = UPDT_EXIT_FLASH;
        // UPDTUpdateGrub has released its own mount by now, so the partition is mounted again for
        // the check.
        Boot1Mount mount;
        if (!mount.Mount()) {
            QLOG_ERR("Failed to mount factory partition");
            continue;
        }
        const bool verified = QVELFactoryVerifyPatch(updated) == 0;
        // Has to come before Release, because it writes below kMountDir. A failed copy is only
        // logged, and the attempt still counts as done.
        if (verified) InstallVersionFile();
        if (mount.Release() != 0) QLOG_ERR("Failed to unlock factory partition");
        if (verified) return 0;
        QLOG_ERR("failed to verify images, retry %d", attempt);
        if (gIsGroupUpdate) {
            // A group update must not retry a failed verification.
            *stop = 1;
            return UPDT_EXIT_FLASH;
        }
    }
    return result;
}
}  // namespace
}  // namespace updt::factory

extern "C" int UPDTUpdateFactoryPartition(int *stop) {
    if (stop == nullptr) {
        QLOG_ERR("Error parameter");
        return UPDT_EXIT_FLASH;
    }
    try {
        return updt::factory::UpdateFactoryPartition(stop);
    } catch (const std::exception &) {
        QLOG_ERR("out of memory");
        return UPDT_EXIT_FLASH;
    }
}

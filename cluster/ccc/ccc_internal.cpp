/*
 * Holds the helpers the entry points share: file tests, running a tool for its exit code, and the
 * version step that either settles a pre-check or hands it back undecided.
 */
#include "ccc_internal.hpp"

#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/flag_file.hpp"

namespace qvel_ccc {
bool Present(const char *path) { return QLIBCFileExist(path) != FALSE; }

bool ForceIncompatible() { return qvel::RootFlagPresent(kForceIncompatible); }

int RunTool(const char *path, const char *arg) {
    return QLIBCExecl(path, arg, nullptr, nullptr, nullptr);
}

std::optional<CCC_CHECK_RESULT> PreCheckByVersion(const char *phase) {
    if (CCCIsIncompatibleUpgrading()) {
        QLOG_ERR("Cluster is already under incompatible upgrading during %s", phase);
        return CCC_CHECK_PASS;
    }
    const int verdict = CCCCheckCompatibleVersion();
    // The force file is looked at only after the upgrading test, so an upgrade already under way
    // passes even when forced.
    if (!ForceIncompatible() && verdict != CCC_VERSION_INCOMPATIBLE) {
        if (verdict == CCC_VERSION_COMPATIBLE) return CCC_CHECK_PASS;
        QLOG_ERR("Failed to check compatible version [%d]", verdict);
        return CCC_CHECK_ERROR;
    }
    return std::nullopt;
}
}  // namespace qvel_ccc

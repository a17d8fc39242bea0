/*
 * Gets the host ready for an upgrade, or reports why it cannot. A compatible version or a single
 * host only needs its guests shut down. Otherwise one external prepare program runs and its exit
 * code decides the result.
 */
#include "ccc_internal.hpp"

using namespace qvel_ccc;

namespace {
// The first prepare program that exists, run without arguments (the cluster
// tool takes its option): its exit code, or -1 when none exists or none ran.
int RunPrepareProgram() {
    if (Present(kPrepareFirst)) return RunTool(kPrepareFirst);
    if (Present(kPrepareSecond)) return RunTool(kPrepareSecond);
    if (Present(kClusterTool)) return RunTool(kClusterTool, "--nxm-upgrade-prepare");
    QLOG_ERR("Failed to find upgrade prepare binary");
    return -1;
}
}  // namespace

CCC_PREPARE_RESULT CCCHostUpgradePrepare(void) {
    QLOG_ERR("CCC host upgrade preparing...");
    if (CCCIsIncompatibleUpgrading()) {
        QLOG_ERR("Cluster is already under incompatible upgrading...");
        return CCC_PREPARE_ALREADY_UPGRADING;
    }
    const int verdict = CCCCheckCompatibleVersion();
    // The force file overrides the verdict, even a compatible or failed one.
    if (!ForceIncompatible() && verdict != CCC_VERSION_INCOMPATIBLE) {
        if (verdict == CCC_VERSION_COMPATIBLE) {
            QLOG_ERR("New version NXM is compatible with current cluster");
            CCCShutdownGuests();
            return CCC_PREPARE_READY;
        }
        QLOG_ERR("Failed to check compatible version");
        return CCC_PREPARE_FAILED;
    }

    QLOG_ERR("New version NXM is INCOMPATIBLE");
    // A missing cluster tool is no error here, unlike in the pre-checks: the size stays unknown
    // and a prepare program is still tried.
    if (Present(kClusterTool)) {
        const int size = RunTool(kClusterTool, "--cluster-size");
        switch (size) {
        case kSizeSingleHost:
            QLOG_ERR("New version NXM is incompatible but is in single host mode");
            CCCShutdownGuests();
            return CCC_PREPARE_READY;
        case kSizeFailed:
            QLOG_ERR("Failed to check cluster size");
            return CCC_PREPARE_FAILED;
        case kToolTooOld:
            QLOG_ERR("Old package version, skip check cluster size");
            break;
        default:
            QLOG_ERR("Cluster has %d member, need to do upgrade prepare", size);
            break;
        }
    }

    const int rc = RunPrepareProgram();
    // Exit codes are never negative, so -1 cannot be mistaken for a program's own result.
    if (rc == -1) {
        QLOG_ERR("CCC upgrade prepare failed");
        return CCC_PREPARE_NO_PROGRAM;
    }
    if (rc == 0) {
        QLOG_ERR("CCC upgrade prepare success");
        return CCC_PREPARE_READY;
    }
    QLOG_ERR("CCC upgrade prepare result[%d]", rc);
    // Other exit codes go to the caller unchanged: a program ending with 7 returns 7.
    return rc;
}

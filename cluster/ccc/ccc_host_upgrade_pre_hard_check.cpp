#include "ccc_internal.hpp"

using namespace qvel_ccc;

CCC_CHECK_RESULT CCCHostUpgradePreHardCheck(void) {
    QLOG_ERR("CCC host upgrade pre-hardchecking...");
    if (CCCIsIncompatibleUpgrading()) {
        QLOG_ERR("Cluster is already under incompatible upgrading during pre-hardcheck");
        return CCC_CHECK_PASS;
    }
    const int verdict = CCCCheckCompatibleVersion();
    if (!ForceIncompatible() && verdict != CCC_VERSION_INCOMPATIBLE) {
        if (verdict == CCC_VERSION_COMPATIBLE) return CCC_CHECK_PASS;
        QLOG_ERR("Failed to check compatible version [%d]", verdict);
        return CCC_CHECK_ERROR;
    }

    QLOG_ERR("New version NXM is INCOMPATIBLE");
    if (!Present(kClusterTool)) return CCC_CHECK_ERROR;
    const int size = RunTool(kClusterTool, "--cluster-size");
    switch (size) {
    case kSizeSingleHost:
        return CCC_CHECK_PASS;
    case kToolTooOld:
        QLOG_ERR("Old package version, skip check cluster size");
        return CCC_CHECK_PASS;
    case kSizeFailed:
        QLOG_ERR("Failed to check cluster size");
        return CCC_CHECK_ERROR;
    default:
        QLOG_ERR("Cluster has %d member, need to check all vm stop", size);
        break;
    }

    if (!Present(kClusterTool)) return CCC_CHECK_ERROR;
    const int stopped = RunTool(kClusterTool, "--is-all-vm-stop-in-cluster");
    switch (stopped) {
    case kAllStopped:
        return CCC_CHECK_PASS;
    case kNotHealthy:
        QLOG_ERR("Cluster is not health during precheck");
        return CCC_CHECK_UNHEALTHY;
    case kSomeRunning:
        QLOG_ERR("Some vm are still running during precheck");
        return CCC_CHECK_VM_RUNNING;
    case kToolTooOld:
        QLOG_ERR("Old package version, skip check all vm stop");
        return CCC_CHECK_PASS;
    default:
        QLOG_ERR("Unknown error %d during precheck vm stop", stopped);
        return CCC_CHECK_ERROR;
    }
}

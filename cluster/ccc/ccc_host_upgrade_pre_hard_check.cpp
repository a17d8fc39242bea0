/*
 * Decides whether an upgrade may go ahead, starting with the shared version step. Only an
 * incompatible version leads on to the cluster tool, which is asked for the cluster size and then,
 * unless that settles it, whether the guests are stopped. A tool too old to answer either question
 * counts as a pass.
 */
#include "ccc_internal.hpp"

using namespace qvel_ccc;

CCC_CHECK_RESULT CCCHostUpgradePreHardCheck(void) {
    QLOG_ERR("CCC host upgrade pre-hardchecking...");
    if (const auto settled = PreCheckByVersion("pre-hardcheck")) return *settled;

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
    // Zero is the good answer here but means failure for the size query, so the two sets of codes
    // must not be mixed.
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

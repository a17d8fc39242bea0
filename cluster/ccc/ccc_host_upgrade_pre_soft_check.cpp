/*
 * Runs the shared version step and, if that leaves the matter open, maps the cluster tool's size
 * answer to a result; guests are not asked about, so a cluster of several hosts gets a warning.
 */
#include "ccc_internal.hpp"

using namespace qvel_ccc;

CCC_CHECK_RESULT CCCHostUpgradePreSoftCheck(void) {
    QLOG_ERR("CCC host upgrade pre-softchecking...");
    if (const auto settled = PreCheckByVersion("pre-softcheck")) return *settled;

    if (!Present(kClusterTool)) return CCC_CHECK_ERROR;
    const int size = RunTool(kClusterTool, "--cluster-size");
    switch (size) {
    case kSizeSingleHost:
        return CCC_CHECK_PASS;
    case kToolTooOld:
        QLOG_ERR("Old package version, skip softcheck cluster size");
        return CCC_CHECK_ERROR;
    case kSizeFailed:
        QLOG_ERR("Failed to softcheck cluster size");
        return CCC_CHECK_WARN;
    default:
        QLOG_ERR("Cluster has %d member, need to softcheck", size);
        return CCC_CHECK_WARN;
    }
}

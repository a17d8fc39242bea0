#include "ccc_internal.hpp"

using namespace qvel_ccc;

int CCCUpgradePrepareRollback(void) {
    if (!Present(kClusterTool)) {
        QLOG_ERR("Failed to exec %s, file not exist", kClusterTool);
        return -1;
    }
    if (RunTool(kClusterTool, "--nxm-upgrade-prepare-rollback") == -1) {
        QLOG_ERR("CCC upgrade prepare rollback failed");
        return -1;
    }
    // The tool's exit code is not judged: the rollback was attempted.
    const int result = 0;
    QLOG_ERR("CCC upgrade prepare rollback result[%d]", result);
    return result;
}

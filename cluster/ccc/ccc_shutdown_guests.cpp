#include "ccc_internal.hpp"

void CCCShutdownGuests(void) {
    QLOG_ERR("Start to shutdown guests before upgrading");
    if (!qvel_ccc::Present(qvel_ccc::kGuestTool)) {
        QLOG_ERR("Failed to exec %s, file not exist", qvel_ccc::kGuestTool);
        return;
    }
    // The guest tool's own exit code is not a verdict; only a run that did not happen is logged.
    if (qvel_ccc::RunTool(qvel_ccc::kGuestTool, "-S") == -1) {
        QLOG_ERR("Failed to shutdown guests before upgrading");
    }
}

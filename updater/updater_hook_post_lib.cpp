// The post-hook: undo the virtual-machine cluster's upgrade preparation.
#include "qvel/ccc.h"
#include "qvel/support/log.hpp"
#include "updater/hook_actions.h"

extern "C" int UPDTPostHookCccRollback(void) {
    if (!CCCIsRunning()) return 0;
    const int rc = CCCUpgradePrepareRollback();
    if (rc != 0) {
        QLOG_ERR("Failed to rollback upgrade prepare, ret: %d", rc);
        return -1;
    }
    return 0;
}

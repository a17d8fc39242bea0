#include "conf_internal.hpp"
#include "qvel/conf.h"

// No process cache: every call looks at the markers again.
extern "C" BOOL QLIBCConfSystemDrRunning(void) {
    return qvel::conf::MarkedFlag("/tmp/.systemdr.running", "/tmp/.systemdr.not.running", QVEL_INFO_CONF, "runsystemdr");
}

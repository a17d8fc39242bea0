// Flash-mode requests: a controller that is not the active one asks the
// manager, through a flag file, to reboot it or power it off.
#include "qvel/support/flag_file.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
bool InFlashMode(DCHA_ROLE role) {
    return role == DCHA_ROLE_UNKNOWN || role == DCHA_ROLE_PASSIVE || role == DCHA_ROLE_JUNIOR;
}

int FlashModeRequest(const char *fn, const char *what, const char *flag) {
    const DCHA_ROLE role = DCHAGetLocalRole();
    if (!InFlashMode(role)) {
        DCHA_ERR_AS(fn, "Local host is not in flash mode (role is not unknown, passive, junior");
        return -1;
    }
    DCHA_ERR_AS(fn, "============ now %s local host, role: %d", what, role);
    // Made without following a link planted at the name.
    if (!qvel::RootFlagCreate(flag)) {
        DCHA_ERR_AS(fn, "Failed to touch the file '%s'", flag);
        return -1;
    }
    return 0;
}
}  // namespace

extern "C" int DCHAFlashModeReboot(void) { return FlashModeRequest(__func__, "reboot", "/tmp/dcha/reboot"); }

extern "C" int DCHAFlashModePoweroff(void) { return FlashModeRequest(__func__, "poweroff", "/tmp/dcha/poweroff"); }

extern "C" int QVELDCHAPassiveReboot(void) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. We can't reboot passive");
        return -1;
    }
    return DCHAFlashModeReboot();
}

extern "C" int QVELDCHAPassivePoweroff(void) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. We can't poweroff passive");
        return -1;
    }
    return DCHAFlashModePoweroff();
}

// The BIOS-upgrade notifications of the dual-controller manager. Its client
// is not part of this build: a dual-controller model cannot be told, so the
// BIOS step fails there rather than flash behind the partner's back.
#include "bios_internal.hpp"
#include "qvel/support/log.hpp"

namespace updt::bios {
int NotifyUpgradeStart(FILE **holder) {
    (void)holder;
    QLOG_ERR("QVELDCHABiosUpgradeStart is not available in this build");
    return -1;
}

int NotifyUpgradeEnd(FILE **holder) {
    (void)holder;
    QLOG_ERR("QVELDCHABiosUpgradeEnd is not available in this build");
    return -1;
}
}  // namespace updt::bios

// The BIOS-upgrade notifications of the dual-controller manager: the pair is
// told before a flash and after it, so the peer does not take the missing
// heartbeat for a dead controller.
#include "bios_internal.hpp"
#include "qvel/dcha.h"

namespace updt::bios {
int NotifyUpgradeStart(FILE **holder) { return QVELDCHABiosUpgradeStart(holder); }

int NotifyUpgradeEnd(FILE **holder) { return QVELDCHABiosUpgradeEnd(holder); }
}  // namespace updt::bios

// The SMP initiator over the host adapter driver's management node: open a
// target (an expander by SAS address), send one request, close.
#pragma once
#include "enclosure_devices.hpp"

namespace qvel::enclosure {
int SmpInitiatorOpen(const char *devicePath, int subvalue, const char *interfaceName,
                     unsigned long long sasAddress, SmpTarget *target, int verbose);
int SmpSendRequest(const SmpTarget *target, SmpRequest *request, int verbose);
int SmpInitiatorClose(SmpTarget *target);
}  // namespace qvel::enclosure

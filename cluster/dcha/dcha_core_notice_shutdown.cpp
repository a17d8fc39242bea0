// Shutting the peer controller down from the active one, then waiting until
// neither the network nor the expander heartbeat shows it alive.
#include <unistd.h>

#include "qvel/conf.h"

#define DCHA_SRC "dcha_core"
#include "dcha_core_notice_internal.hpp"
#include "dcha_internal.hpp"

namespace {
constexpr int kShutdownCmd = 14;
// The first check runs without a sleep, so 31 checks span about 30 seconds.
constexpr int kChecks = 31;

bool PeerAlive() { return DCHAIsRemoteAliveByNet() == TRUE || DCHAIsRemoteAliveByExpanderHB() == TRUE; }
}  // namespace

// Returns 0 once the peer is no longer seen, -1 on an unsupported model or a non-active local
// role, -2 when the send fails, -3 without a running manager and -4 when the peer is still alive
// after the wait.
extern "C" int QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(void) {
    if (QLIBCConfSupportDualHead() != TRUE) {
        DCHA_ERR("Duocontrol HA is not supported on this model");
        return -1;
    }
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. Message queue is not ready for send req");
        return -3;
    }
    if (DCHAGetLocalRole() != DCHA_ROLE_ACTIVE) {
        DCHA_ERR("Local is not active. should not call shut down remote on active");
        return -1;
    }
    const bool hb = DCHAIsRemoteAliveByExpanderHB() == TRUE;
    const bool net = DCHAIsRemoteAliveByNet() == TRUE;
    bool send = true;
    // This case is just logged; send stays true and the request is still tried.
    if (hb && !net) {
        DCHA_ERR("Remote alive but communication not OK.");
    } else if (!hb && !net) {
        send = false;  // already gone: only the wait confirms it
    } else if (!hb && DCHAIsRemoteAliveByNet() != TRUE) {
        DCHA_ERR("Remote alive but communication not OK.");
    }
    if (send) {
        const int r = qvel_dcha::SendNotice(kShutdownCmd, nullptr, 0, 0);
        if (r < 0) {
            DCHA_ERR("Failed to send command to remote with code: %d", r);
            return -2;
        }
    }
    for (int i = 0; i < kChecks; ++i) {
        if (i > 0) ::sleep(1);
        // One check in which both probes fail ends the wait.
        if (!PeerAlive()) return 0;
    }
    DCHA_ERR("WAIT REMOTE SHUTDOWN TIMEOUT");
    return -4;
}

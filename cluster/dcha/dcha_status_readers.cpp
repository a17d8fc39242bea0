// Readers derived from the status file: flags, roles, boot and liveness.
#include <cstdio>
#include <cstring>

// Turns the text values of the status file into flags, roles and codes. The yes/no readers go
// straight to the file through Yes, while the numeric ones ask DCHAGetHAStatus by key number and
// convert with ToInt. Nothing is cached, so combined readers such as
// DCHAIsRemoteHandlerReadyAndAlive read the file once per flag and can see two different states of
// it.
#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
// An absent or unreadable key counts as no, so FALSE does not prove that "no" was written.
BOOL Yes(const char *key) { return qvel_dcha::KeyIsYes(DCHA_STATUS_PATH, key); }
}  // namespace

extern "C" BOOL DCHAIsNetStatusChanged(void) { return Yes("is_net_status_changed"); }
extern "C" BOOL DCHAIsBrixdReady(void) { return Yes("is_brixd_ready"); }
extern "C" BOOL DCHAIsRemoteAliveByNet(void) { return Yes("is_remote_alive_by_net"); }
extern "C" BOOL DCHAIsRemoteAliveByExpanderHB(void) { return Yes("is_remote_alive_by_expander_hb"); }
extern "C" BOOL DCHAIsLocalHandlerReady(void) { return Yes("is_local_handler_ready"); }
extern "C" BOOL DCHAIsRemoteHandlerReady(void) { return Yes("is_remote_handler_ready"); }

extern "C" BOOL DCHAIsRemoteHandlerReadyAndAlive(void) {
    return (DCHAIsRemoteHandlerReady() && DCHAIsRemoteAliveByNet()) ? TRUE : FALSE;
}

extern "C" int DCHAGetRemoteBootDoneStatus(void) {
    char buf[4] = {};
    if (DCHAGetHAStatus(DCHA_NODE_LOCAL, 36, buf, sizeof buf) == 1) return qvel_dcha::ToInt(buf);
    DCHA_ERR("Failed to get remote_boot_done_status from ha status");
    // 255 stands for unknown; DCHAIsRemoteBootDone tests for it before looking at the bits.
    return 255;
}

extern "C" BOOL DCHAIsRemoteBootDone(void) {
    int status = DCHAGetRemoteBootDoneStatus();
    if (status == 255) {
        DCHA_ERR("Error: remote boot done status is unknown");
        return FALSE;
    }
    // Done means bit 0 set and bit 2 clear: 1 and 3 give TRUE, while 4 and 5 give FALSE.
    return (status & 5) == 1 ? TRUE : FALSE;
}

extern "C" BOOL DCHAIsRemoteBootDoneAndAlive(void) {
    return (DCHAIsRemoteBootDone() && DCHAIsRemoteAliveByNet()) ? TRUE : FALSE;
}

extern "C" DCHA_ROLE DCHAGetLocalRole(void) {
    char buf[4] = {};  // roles have at most 3 characters
    if (DCHAGetHAStatus(DCHA_NODE_LOCAL, 5, buf, sizeof buf) == 1) return qvel_dcha::ToInt(buf);
    DCHA_NOTICE("Failed to get role from ha status");
    return DCHA_ROLE_UNKNOWN;
}

extern "C" DCHA_ROLE DCHAGetRemoteRole(void) {
    char buf[8] = {};
    if (DCHAGetHAStatus(DCHA_NODE_REMOTE, 5, buf, sizeof buf) == 1) return qvel_dcha::ToInt(buf);
    DCHA_NOTICE("Failed to get remote status");
    return DCHA_ROLE_UNKNOWN;
}

extern "C" BOOL DCHAIsManagerRunning(void) { return qvel_dcha::ManagerDirPresent() ? TRUE : FALSE; }

extern "C" DCHA_ROLE DCHAGetLocalRoleIfRunning(void) {
    // Testing the directory first gives unknown without a failed read and its log lines when the
    // manager is not running.
    return DCHAIsManagerRunning() ? DCHAGetLocalRole() : DCHA_ROLE_UNKNOWN;
}

extern "C" DCHA_ROLE DCHAGetRemoteRoleIfRunning(void) {
    return DCHAIsManagerRunning() ? DCHAGetRemoteRole() : DCHA_ROLE_UNKNOWN;
}

// Result 0 means that *alive was set; with -1 it is untouched.
extern "C" int DCHAGetRemoteAlive(int *alive) {
    if (alive == nullptr) return -1;  // a null out pointer would crash the caller's check
    if (!DCHAIsManagerRunning()) return -1;
    char buf[8] = {};
    // Only tests that the key has a value. Without it the answer is -1, even if the network flag
    // says yes.
    if (qvel_dcha::GetKey(DCHA_STATUS_PATH, "is_remote_alive_by_expander_hb", buf, sizeof buf) <= 0) return -1;
    *alive = (DCHAIsRemoteAliveByExpanderHB() || DCHAIsRemoteAliveByNet()) ? 1 : 0;
    return 0;
}

extern "C" int DCHAGetHealthyStatus(int *status) {
    if (status == nullptr) {
        DCHA_ERR("Bad parameter");
        return -2;
    }
    char buf[64] = {};
    int r = DCHAGetHAStatus(DCHA_NODE_HA, 22, buf, sizeof buf);
    if (r < 0) {
        DCHA_ERR("Failed to get ha.status for healthy status");
        return -2;
    }
    // -1 means no value yet, apart from -2 for bad arguments or a failed read.
    if (r == 0) return -1;
    *status = qvel_dcha::ToInt(buf);
    return 0;
}

extern "C" int DCHAGetHealthyStatusText(char *buf, int size) {
    if (buf == nullptr || size <= 0) return -2;  // nothing to write into
    std::memset(buf, 0, static_cast<size_t>(size));
    int bits = 0;
    int r = DCHAGetHealthyStatus(&bits);
    // The buffer is already empty here, so a failure leaves no old text in it.
    if (r < 0) return r;
    // Error bits are tested first and win: 0x1 gives "warning", 0x8 gives "error", and 0x9 gives
    // "error" as well. A bit in neither mask, such as 0x8000, still counts as healthy.
    const char *text = (bits & 0x3000638) != 0 ? "error" : (bits & 0x4BC79C7) != 0 ? "warning" : "healthy";
    std::snprintf(buf, static_cast<size_t>(size), "%s", text);
    // The full length, even when the copy was cut: size 4 stores "hea" for "healthy" but returns
    // 7. A result of size or more therefore means a cut text.
    return static_cast<int>(std::strlen(text));
}

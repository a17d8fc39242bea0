// The status record that the active controller reads and its peer writes.
#include <cstdio>

#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

namespace {
template <size_t N>
void ReadField(DCHA_NODE node, int key, char (&field)[N]) {
    field[0] = '\0';  // an absent key leaves an empty text, not the old bytes
    if (DCHAGetHAStatus(node, key, field, static_cast<int>(N)) < 0) DCHA_ERR_AS("DCHAGetSyncHAStatus", "Failed to get ha status");
}
}  // namespace

extern "C" int DCHAGetSyncHAStatus(DCHA_NODE node, DCHA_SYNC_STATUS *s) {
    DCHA_ROLE localRole = DCHAGetLocalRole();
    if (s == nullptr) {
        DCHA_ERR("Failed to get sync ha status");
        return -1;
    }
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_STATUS, 10, &lock) != 0) {
        DCHA_ERR("Failed to get file lock for ha.status");
        return -1;
    }
    ReadField(node, 9, s->szDchaIp);
    ReadField(node, 8, s->szHostIp);
    ReadField(node, 6, s->szIfName);
    ReadField(node, 7, s->szDchaIfName);
    ReadField(node, 11, s->szIfSpeed);
    ReadField(node, 16, s->szHostVersion);
    ReadField(node, 19, s->szFailedHardware);
    ReadField(node, 25, s->szIfHasStaticIp);

    s->role = 0;
    char role[8] = {};
    int r = DCHAGetHAStatus(node, 5, role, sizeof role);
    if (r < 0)
        DCHA_ERR("Failed to get ha status");
    else if (r > 0)
        s->role = qvel_dcha::ToInt(role);

    // The active controller also holds the lists it keeps for its peer.
    if (localRole == DCHA_ROLE_ACTIVE && node == DCHA_NODE_LOCAL) {
        ReadField(DCHA_NODE_LOCAL, 10, s->szIfStatus);
        ReadField(DCHA_NODE_REMOTE, 17, s->szFailedServices);
        ReadField(DCHA_NODE_REMOTE, 18, s->szFailedInterfaces);
        ReadField(DCHA_NODE_HA, 26, s->szMonitoredIfNoStaticIp);
        ReadField(DCHA_NODE_REMOTE, 43, s->szBlockingTasks);
    }
    DCHAFileUnlock(&lock);
    return 0;
}

namespace {
// Texts of the record are used within their width even when unterminated.
template <size_t N>
int WriteField(DCHA_NODE node, int key, const char (&field)[N]) {
    char text[N + 1];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(N), field);
    return DCHASetHAStatusImp(node, key, text);
}
}  // namespace

extern "C" int DCHASetSyncHAStatus(DCHA_NODE node, const DCHA_SYNC_STATUS *s) {
    DCHA_ROLE localRole = DCHAGetLocalRole();
    if (s == nullptr) {
        DCHA_ERR("Failed to get sync ha status");
        return -1;
    }
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_STATUS, 10, &lock) != 0) {
        DCHA_ERR("Failed to get file lock for ha.status");
        return -1;
    }
    int result = 0;
    if (WriteField(node, 9, s->szDchaIp) != 0 || WriteField(node, 8, s->szHostIp) != 0 ||
        WriteField(node, 6, s->szIfName) != 0 || WriteField(node, 7, s->szDchaIfName) != 0 ||
        WriteField(node, 11, s->szIfSpeed) != 0 || WriteField(node, 16, s->szHostVersion) != 0 ||
        WriteField(node, 19, s->szFailedHardware) != 0) {
        DCHA_ERR("Failed to get ha status");
        result = -1;
    }
    if (result == 0) {
        if (WriteField(node, 25, s->szIfHasStaticIp) != 0) DCHA_ERR("Failed to set ha status");
        char role[8];
        std::snprintf(role, sizeof role, "%d", static_cast<int>(s->role));
        if (DCHASetHAStatusImp(node, 5, role) != 0) DCHA_ERR("Failed to set ha status");

        // The passive side takes the active peer's record as its peer entries
        // and the failure lists as its own.
        if (localRole == DCHA_ROLE_PASSIVE && node == DCHA_NODE_REMOTE && s->role == DCHA_ROLE_ACTIVE) {
            if (WriteField(DCHA_NODE_REMOTE, 10, s->szIfStatus) != 0) {
                DCHA_ERR("Failed to get ha status");
                result = -1;
            } else {
                if (WriteField(DCHA_NODE_LOCAL, 17, s->szFailedServices) != 0) DCHA_ERR("Failed to set ha status");
                if (WriteField(DCHA_NODE_LOCAL, 18, s->szFailedInterfaces) != 0)
                    DCHA_ERR("Failed to set ha status");
                if (WriteField(DCHA_NODE_HA, 26, s->szMonitoredIfNoStaticIp) != 0)
                    DCHA_ERR("Failed to set ha status");
                if (s->szBlockingTasks[0] != '\0' && WriteField(DCHA_NODE_LOCAL, 43, s->szBlockingTasks) != 0)
                    DCHA_ERR("Failed to get ha status");
            }
        }
    }
    DCHAFileUnlock(&lock);
    return result;
}

// Healthy-status refresh: a flag handshake with the manager. We remove the
// done flag and make the need flag; the manager, after updating
// "healthy_status", removes the need flag and makes the done flag.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qvel/support/flag_file.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_core_notice_internal.hpp"
#include "dcha_internal.hpp"

namespace {
constexpr char kNeedFlag[] = "/tmp/dcha/.dcha.healthy.status.need.update";
constexpr char kDoneFlag[] = "/tmp/dcha/.dcha.healthy.status.update.done";
constexpr int kHealthCmd = 63;
constexpr int kChecks = 16;

bool IsRegular(const char *path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool Absent(const char *path) {
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

// Done only by the manager's (root's) flag; a file someone else planted in
// /tmp does not count.
bool RefreshDone() { return qvel::RootFlagPresent(kDoneFlag) && Absent(kNeedFlag); }
}  // namespace

extern "C" int DCHACheckHealthyStatusNoWait(void) {
    if (IsRegular(kDoneFlag) && ::unlink(kDoneFlag) != 0) {
        DCHA_ERR("HealthyStatus: Failed to unlink update done flag");
        return -1;
    }
    if (!qvel::RootFlagCreate(kNeedFlag)) {
        DCHA_ERR("HealthyStatus: Failed to touch need update flag");
        return -1;
    }
    const int r = qvel_dcha::SendNotice(kHealthCmd, nullptr, 0, 0);
    if (r < 0) {
        DCHA_ERR("HealthyStatus: Failed to send req %d", r);
        return -1;
    }
    return 0;
}

extern "C" int DCHACheckHealthyStatus(int *healthy) {
    if (DCHACheckHealthyStatusNoWait() != 0) {
        DCHA_ERR("HealthyStatus: Failed to check healthy status");
        return -1;
    }
    bool done = false;
    for (int i = 0; i < kChecks; ++i) {
        if (i > 0) ::sleep(1);
        if (RefreshDone()) {
            done = true;
            break;
        }
    }
    if (!done) {
        DCHA_ERR("HealthyStatus: Failed to wait healthy status update done");
        return -1;
    }
    if (healthy != nullptr && DCHAGetHealthyStatus(healthy) != 0) {
        DCHA_ERR("HealthyStatus: Failed to get healthy status");
        return -1;
    }
    return 0;
}

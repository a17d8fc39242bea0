// Requests the manager relays to the peer controller; their data is passed
// through without being read here.
#include <cstring>

#include "qvel/conf.h"
#include "qvel/file.h"

#define DCHA_SRC "dcha_core"
#include "dcha_core_notice_internal.hpp"
#include "dcha_internal.hpp"

namespace {
constexpr int kLogCmd = 34;
constexpr int kBuzzerCmd = 36;
constexpr int kPasswdCmd = 42;
constexpr int kFanCmd = 45;
constexpr int kNotifyCmd = 52;
constexpr char kInfoConf[] = "/etc/qvelinfo.conf";

// The timeout of 0 makes SendNotice ask for no reply, so 0 here means the message was queued, not
// that the peer received it. fn carries the exported function's name into the log.
int Relay(const char *fn, int cmd, const void *data, uint32_t size) {
    if (qvel_dcha::SendNotice(cmd, data, size, 0) != 0) {
        DCHA_ERR_AS(fn, "Failed to send request: %d", cmd);
        return -1;
    }
    return 0;
}
}  // namespace

extern "C" int QVELDCHASendLogToRemote(DCHA_REMOTE_LOG record) {
    // The address of the by-value parameter is good enough, because the bytes are copied into the
    // message before this call returns.
    return Relay(__func__, kLogCmd, &record, sizeof record);
}

extern "C" int QVELDCHASendNotifyDataToRemote(const void *data) {
    if (data == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    // No size comes from the caller, so data must point to at least DCHA_NOTIFY_DATA_SIZE readable
    // bytes.
    return Relay(__func__, kNotifyCmd, data, DCHA_NOTIFY_DATA_SIZE);
}

extern "C" int QVELDCHASendBuzzerOffCfgToRemote(void) {
    char value[32] = {};
    if (QLIBCFileGetKeyValue(kInfoConf, "buzzeroffcfg", value, sizeof value, 0) <= 0 || value[0] == '\0') {
        DCHA_ERR("Failed to get buzzeroffcfg from qvelinfo.conf");
        return -1;
    }
    // The terminator is not sent: a value of "yes" goes out as 3 bytes.
    return Relay(__func__, kBuzzerCmd, value, static_cast<uint32_t>(std::strlen(value)));
}

extern "C" int QVELDCHASyncPasswdToRemote(void) {
    if (DCHAIsRemoteAliveByNet() != TRUE) {
        DCHA_NOTICE("Remote is not online");
        return -1;
    }
    if (DCHAGetLocalRole() != DCHA_ROLE_ACTIVE) {
        DCHA_ERR("Failed to sync pw, local role is not active");
        return -1;
    }
    return Relay(__func__, kPasswdCmd, nullptr, 0);
}

extern "C" int QVELDCHARemoteFanAdjust(const void *data, int size) {
    if (QLIBCConfSupportDualHead() != TRUE) {
        DCHA_ERR("This model is not dualhead");
        return -1;
    }
    // The size is checked while still signed, so the cast below cannot turn a negative value into
    // a huge one.
    if (data == nullptr || size < 1) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (size > DCHA_REQ_DATA_MAX) {
        DCHA_ERR("The output data size is too large");
        return -1;
    }
    return Relay(__func__, kFanCmd, data, static_cast<uint32_t>(size));
}

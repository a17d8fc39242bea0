// Notices to the manager's state controller: network bonding, the reset
// button and the system-disk adjustment.
#include <cstring>
#include <string>

#define DCHA_SRC "dcha_core"
#include "dcha_core_notice_internal.hpp"
#include "dcha_internal.hpp"

namespace {
constexpr int kAdjustDiskCmd = 29;
constexpr int kBondingCmd = 55;
constexpr int kBondingDoneCmd = 56;
constexpr int kResetButtonCmd = 62;

int Notice(const char *fn, int cmd, const void *data, uint32_t size, int64_t timeout) {
    if (qvel_dcha::SendNotice(cmd, data, size, timeout) != 0) {
        DCHA_ERR_AS(fn, "Failed send msg to state controller");
        return -1;
    }
    return 0;
}
}  // namespace

extern "C" int QVELDCHABonding(const char *ifList, int size) {
    // A negative size would read as a huge one.
    if (ifList == nullptr || size <= 0) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (qvel_dcha::SendNotice(kBondingCmd, ifList, static_cast<uint32_t>(size), 30) != 0) {
        try {
            // The list is sized by the caller, not necessarily terminated.
            const std::string list(ifList, strnlen(ifList, static_cast<size_t>(size)));
            DCHA_ERR("Failed send msg to state controller, with if list [%s]", list.c_str());
        } catch (...) {
            DCHA_ERR("Failed send msg to state controller, with if list [%s]", "");
        }
        return -1;
    }
    return 0;
}

extern "C" int QVELDCHABondingDone(int value) {
    const int32_t data = value;
    return Notice(__func__, kBondingDoneCmd, &data, sizeof data, 30);
}

// The manager does not answer this one; its 60-second wait is never used.
extern "C" int QVELDCHAAdjustSystemDisk(void) { return Notice(__func__, kAdjustDiskCmd, nullptr, 0, 0); }

extern "C" int QVELDCHAResetButtonPress(void) { return Notice(__func__, kResetButtonCmd, nullptr, 0, 15); }

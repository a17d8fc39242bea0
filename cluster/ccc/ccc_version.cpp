// The version verdict: the running build against the compatibility floor.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ccc_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/flag_file.hpp"

namespace {
constexpr int kBuildBufSize = 64;
constexpr int kSmallfixBufSize = 16;

// Decimal as strtol reads it, kept inside int so a huge number cannot wrap.
int ToInt(const char *text) {
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

int CCCGetVersion(int *buildNumber, int *smallfixNumber) {
    if (buildNumber == nullptr || smallfixNumber == nullptr) {
        QLOG_ERR("error parameter");
        return -1;
    }
    char build[kBuildBufSize] = {};
    if (QLIBCFileGetKeyValue(qvel_ccc::kVersionFile, "buildnumber", build, sizeof(build), 0) < 0) {
        QLOG_ERR_LAST("Get buildnumber fail");
        return -1;
    }
    char smallfix[kSmallfixBufSize] = {};
    if (QLIBCFileGetKeyValue(qvel_ccc::kVersionFile, "smallfixnumber", smallfix, sizeof(smallfix), 0) < 0) {
        QLOG_ERR_LAST("Get smallfixnumber fail");
        smallfix[0] = '\0';
    }
    // An absent key leaves its buffer empty, which reads as 0.
    *buildNumber = ToInt(build);
    *smallfixNumber = ToInt(smallfix);
    return 0;
}

int CCCGetCompatibleVersion(int *buildNumber, int *smallfixNumber) {
    if (buildNumber == nullptr || smallfixNumber == nullptr) {
        QLOG_ERR("error parameter");
        return -1;
    }
    *buildNumber = CCC_DEFAULT_COMPATIBLE_BUILD;
    *smallfixNumber = CCC_DEFAULT_COMPATIBLE_SMALLFIX;
    // The override lies in world-writable /tmp: only root's own file may lower the floor.
    if (!qvel::RootFlagPresent(qvel_ccc::kCompatOverride)) return 0;
    char build[kBuildBufSize] = {};
    char smallfix[kSmallfixBufSize] = {};
    // Both keys or neither: a half-written override never gives a mixed floor.
    if (QLIBCFileGetKeyValue(qvel_ccc::kCompatOverride, "vernum_compatible", build, sizeof(build), 0) <= 0 ||
        QLIBCFileGetKeyValue(qvel_ccc::kCompatOverride, "critnum_compatible", smallfix, sizeof(smallfix), 0) <= 0) {
        return 0;
    }
    *buildNumber = ToInt(build);
    *smallfixNumber = ToInt(smallfix);
    QLOG_ERR("use compatibility.record.overwrite.qc %d:%d", *buildNumber, *smallfixNumber);
    return 0;
}

int CCCCheckCompatibleVersion(void) {
    int build = 0, smallfix = 0, floorBuild = 0, floorSmallfix = 0;
    if (CCCGetVersion(&build, &smallfix) != 0 || CCCGetCompatibleVersion(&floorBuild, &floorSmallfix) != 0) {
        return CCC_VERSION_UNREADABLE;
    }
    if (build < floorBuild) return CCC_VERSION_INCOMPATIBLE;
    if (build > floorBuild) return CCC_VERSION_COMPATIBLE;
    return smallfix < floorSmallfix ? CCC_VERSION_INCOMPATIBLE : CCC_VERSION_COMPATIBLE;
}

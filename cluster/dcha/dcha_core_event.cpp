// Filters of the system events the manager passes on to the peer.
#include <cstring>

#include "qvel/error.h"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
// The span is last minus first, 0x22 - 0x01 = 0x21, so both ends belong to the range.
constexpr uint64_t kRangeFirst = 0x13450001;
constexpr uint64_t kRangeSpan = 0x21;  // 0x13450001 to 0x13450022

// The values are not in ascending order; the lookup depends on a linear walk, and a binary search
// would miss entries.
constexpr uint64_t kListedIds[] = {
    0x1110000A, 0x1110000F, 0x11100011, 0x11600004, 0x11600005, 0x11600006, 0x11600007,
    0x11600063, 0x11600064, 0x11600065, 0x11600066, 0x13300045, 0x1110000B, 0x11600040,
    0x11600046, 0x11600047, 0x1160004E, 0x11600084, 0x1160008A, 0x1160008B, 0x11600098,
    0x11600099, 0x1160009A, 0x12800005, 0x12800006, 0x13300056, 0x11100007, 0x11100008,
    0x11600048, 0x11600050, 0x116000AD, 0x116000AE, 0x11600051, 0x11600052,
};

constexpr const char *kHardwareEvents[] = {
    "EboxFanResume",       "EboxFanStop",
    "InternalFanResume",   "InternalFanStop",
    "CpuFanResume",        "CpuFanStop",
    "OverheatShutdownCPU", "OverheatShutdownThermal",
    "RedundantPowerStopProvide", "RedundantPowerRecoveredProvide",
    "EboxLinkResume",      "EboxLinkFail",
};
}  // namespace

extern "C" BOOL DCHAIsListedEventId(uint64_t id) {
    // One unsigned comparison tests both ends. 0x13450022 gives 0x21 and passes; 0x13450000 wraps
    // round to the largest 64-bit value and fails.
    if (id - kRangeFirst <= kRangeSpan) return TRUE;
    for (uint64_t listed : kListedIds)
        if (listed == id) return TRUE;
    return FALSE;
}

extern "C" BOOL DCHAIsListedHardwareEvent(const char *name) {
    if (name == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return FALSE;
    }
    // Names must match exactly, including case: "CpuFanStop" is listed, "cpufanstop" is not.
    for (const char *listed : kHardwareEvents)
        if (std::strcmp(listed, name) == 0) return TRUE;
    return FALSE;
}

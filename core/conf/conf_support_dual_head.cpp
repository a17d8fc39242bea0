#include <atomic>

#include "conf_internal.hpp"
#include "qvel/conf.h"

extern "C" BOOL QLIBCConfSupportDualHead(void) {
    static std::atomic<int> known{-1};
    int v = known.load(std::memory_order_relaxed);
    if (v == 0 || v == 1) return v;
    v = qvel::conf::MarkedFlag("/tmp/.dualhead", "/tmp/.not.dualhead", QVEL_INFO_CONF_DEFAULTS, "support_dual_head");
    known.store(v, std::memory_order_relaxed);
    return v;
}

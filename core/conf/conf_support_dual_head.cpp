/*
 * Answers from the process cache, then from the markers, and last from the key, so a changed key
 * goes unseen while a valid marker exists.
 */
#include <atomic>

#include "conf_internal.hpp"
#include "qvel/conf.h"

extern "C" BOOL QLIBCConfSupportDualHead(void) {
    static std::atomic<int> known{-1};
    return qvel::conf::ReadOnce(known, [] {
        return qvel::conf::MarkedFlag("/tmp/.dualhead", "/tmp/.not.dualhead", QVEL_INFO_CONF_DEFAULTS,
                                      "support_dual_head");
    });
}

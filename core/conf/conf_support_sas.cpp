/*
 * Keeps the first answer for the process; "YES" counts like "yes".
 */
#include <atomic>

#include "conf_internal.hpp"
#include "qvel/conf.h"

extern "C" BOOL QLIBCConfSupportSas(void) {
    static std::atomic<int> known{-1};
    return qvel::conf::ReadOnce(known, [] { return QLIBCConfCheckYes("supportsas"); });
}

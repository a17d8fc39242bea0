#include <atomic>

#include "qvel/conf.h"

extern "C" BOOL QLIBCConfSupportSas(void) {
    static std::atomic<int> known{-1};
    int v = known.load(std::memory_order_relaxed);
    if (v == 0 || v == 1) return v;
    v = QLIBCConfCheckYes("supportsas") ? 1 : 0;
    known.store(v, std::memory_order_relaxed);
    return v;
}

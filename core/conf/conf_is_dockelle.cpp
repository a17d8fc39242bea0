#include <atomic>

#include "qvel/conf.h"

// Read once: a first read that failed stays FALSE for the process.
extern "C" BOOL QLIBCConfIsDockelle(void) {
    static std::atomic<int> known{-1};
    int v = known.load(std::memory_order_relaxed);
    if (v < 0) {
        v = QLIBCConfCheckYes("dockelle") ? 1 : 0;
        known.store(v, std::memory_order_relaxed);
    }
    return v;
}

/*
 * Does the same load, test and store as ReadOnce, with -1 for not read yet; a failed first read is
 * kept as 0.
 */
#include <atomic>
#include <cstring>

#include "qvel/conf.h"
#include "qvel/file.h"

// Read once; the value must be exactly "yes" (case matters).
extern "C" BOOL QLIBCConfSupportUart2(void) {
    static std::atomic<int> known{-1};
    // Relaxed order is enough, as no other data depends on this number; threads racing here just
    // read the file more than once.
    int v = known.load(std::memory_order_relaxed);
    if (v < 0) {
        char buf[512] = {};
        v = QLIBCFileGetKeyValue(QVEL_INFO_CONF_DEFAULTS, "supportuart2", buf, sizeof buf, 0) > 0 &&
                    std::strcmp(buf, "yes") == 0
                ? 1
                : 0;
        known.store(v, std::memory_order_relaxed);
    }
    return v;
}

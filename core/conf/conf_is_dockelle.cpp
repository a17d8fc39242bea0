#include <atomic>

#include "conf_internal.hpp"
#include "qvel/conf.h"

// Read once: a first read that failed stays FALSE for the process.
extern "C" BOOL QLIBCConfIsDockelle(void) {
    static std::atomic<int> known{-1};
    return qvel::conf::ReadOnce(known, [] { return QLIBCConfCheckYes("dockelle"); });
}

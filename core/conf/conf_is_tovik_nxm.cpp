#include <atomic>
#include <cstring>

#include "conf_internal.hpp"
#include "qvel/conf.h"
#include "qvel/file.h"

// Read once; the value must be exactly "yes" (case matters).
extern "C" BOOL QLIBCConfIsTovikNxm(void) {
    static std::atomic<int> known{-1};
    return qvel::conf::ReadOnce(known, [] {
        char buf[16] = {};
        return QLIBCFileGetKeyValue(QVEL_INFO_CONF_DEFAULTS, "tovik_nxm", buf, sizeof buf, 0) > 0 &&
               std::memcmp(buf, "yes", 4) == 0;
    });
}

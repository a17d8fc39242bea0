/*
 * Copies an environment variable into a string: 0 when found, 1 when not set, -1 on an error. The
 * value is cleared first, and one that does not fit the buffer is an error, not cut.
 */
#include <cstdlib>
#include <new>

#include "ha_internal.hpp"

namespace {
constexpr size_t kBufSize = 4096;
}

int HAGetEnvString(const std::string &name, std::string &value) {
    try {
        value.clear();
        if (name.empty()) {
            HA_ERR("Bad parameter");
            return -1;
        }
        const char *env = std::getenv(name.c_str());
        if (env == nullptr) return 1;
        char buf[kBufSize] = {};
        if (HASnprintf(buf, sizeof(buf), "%s", env) < 0) {
            HA_ERR("Failed to do HASnprintf");
            return -1;
        }
        value = buf;
        return 0;
    } catch (const std::bad_alloc &) {
        HA_ERR("Out of memory");
        return -1;
    }
}

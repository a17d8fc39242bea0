/*
 * Formats into a fixed stack buffer and returns a string, cutting text beyond 4095 characters
 * without an error. A null format or a failed allocation gives an empty string.
 */
#include <cstdarg>
#include <cstdio>
#include <new>

#include "ha_internal.hpp"

namespace {
constexpr size_t kBufSize = 4096;
}

std::string HAStringPrintf(const char *fmt, ...) {
    if (fmt == nullptr) {
        HA_BAD_ARG();
        return std::string();
    }
    char buf[kBufSize] = {};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    try {
        return std::string(buf);
    } catch (const std::bad_alloc &) {
        HA_ERR("Out of memory");
        return std::string();
    }
}

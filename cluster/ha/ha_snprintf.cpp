#include <cstdarg>
#include <cstdio>

#include "ha_internal.hpp"

int HASnprintf(char *buf, size_t size, const char *fmt, ...) {
    if (buf == nullptr || size < 1 || fmt == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    // A cut text is a failure: callers build paths and commands with it.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    return n;
}

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "ha_internal.hpp"

void HALog(int priority, const char *fmt, ...) {
    if (fmt == nullptr) return;
    int saved = errno;  // for a %m in the text
    // Opened on every call: no dependence on an earlier openlog of the caller.
    openlog(nullptr, LOG_PID | LOG_CONS, LOG_USER);
    va_list ap;
    va_start(ap, fmt);
    errno = saved;
    vsyslog(priority, fmt, ap);
    va_end(ap);
}

namespace qvel_ha {
const char *EinvalText() { return std::strerror(EINVAL); }
}  // namespace qvel_ha

#include <cerrno>
#include <cstdarg>

#include <syslog.h>

#include "qvel/dcha.h"

extern "C" void DCHALog(int priority, const char *fmt, ...) {
    if (fmt == nullptr) return;
    int saved = errno;  // keeps a %m of the caller's failure
    // Opened on every call: callers may have changed or closed the log.
    openlog(nullptr, LOG_PID | LOG_CONS, LOG_USER);
    va_list ap;
    va_start(ap, fmt);
    errno = saved;
    vsyslog(priority, fmt, ap);
    va_end(ap);
}

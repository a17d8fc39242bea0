// The log-line convention of the whole system: "%s:%d " + text to syslog, and
// the callee's last error appended as "[0x%04X %s:%d]".
#pragma once
#include <syslog.h>

namespace qvel {
// Writes "<file>:<line> " followed by the formatted text to syslog.
void LogLine(int priority, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// As LogLine, then appends the calling thread's last error as "[0x%04X %s:%d]".
// The format carries the blank before the bracket where the message wants one.
void LogLineLastError(int priority, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
}  // namespace qvel

#define QLOG(prio, fmt, ...) ::qvel::LogLine((prio), __FILE_NAME__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_ERR(fmt, ...) QLOG(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_ERR_LAST(fmt, ...) \
    ::qvel::LogLineLastError(LOG_ERR, __FILE_NAME__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)

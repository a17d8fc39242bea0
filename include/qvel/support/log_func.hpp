// Lines that carry the function's own name instead of the source file:
// "<function>(<line>): text" to syslog. Use them only in named functions
// (in a lambda __func__ is "operator()").
#pragma once
#include <syslog.h>

#define QLOG_FUNC(prio, fmt, ...) \
    ::syslog((prio), "%s(%d): " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_FUNC_ERR(fmt, ...) QLOG_FUNC(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

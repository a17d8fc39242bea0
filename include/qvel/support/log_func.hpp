// Lines that carry a function's own name instead of the source file:
// "<function>(<line>): text" to syslog. QLOG_FUNC names the enclosing
// function (in a lambda __func__ is "operator()"); QLOG_AS names the given
// one, for helpers that log on behalf of their public function.
#pragma once
#include <syslog.h>

#define QLOG_AS(prio, name, fmt, ...) \
    ::syslog((prio), "%s(%d): " fmt, (name), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_FUNC(prio, fmt, ...) QLOG_AS(prio, __func__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_FUNC_ERR(fmt, ...) QLOG_FUNC(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

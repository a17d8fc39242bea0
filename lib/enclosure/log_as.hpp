// Log lines of a group of functions carry the name of the group's main source
// file, whichever file of the group writes them.
#pragma once
#include "qvel/support/log.hpp"

#define QLOG_ERR_AS(file, fmt, ...) ::qvel::LogLine(LOG_ERR, (file), __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_ERR_LAST_AS(file, fmt, ...) \
    ::qvel::LogLineLastError(LOG_ERR, (file), __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)

// Log lines of a group of functions carry the name of the group's main source
// file, whichever file of the group writes them: each public function keeps
// its own file and names the group's file in its lines.
#pragma once
#include "qvel/support/log.hpp"

#define QLOG_ERR_AS(file, fmt, ...) ::qvel::LogLine(LOG_ERR, (file), __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QLOG_ERR_LAST_AS(file, fmt, ...) \
    ::qvel::LogLineLastError(LOG_ERR, (file), __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace qvel::enclosure {
// The disk LED functions: one disk, all disks.
inline constexpr const char *kLedLog = "enclosure_disk_led_set.cpp";
inline constexpr const char *kLedAllLog = "enclosure_disk_led_set_all.cpp";
// Disks and wide ports of the pseudo enclosure's host adapters.
inline constexpr const char *kDirectHostLog = "enclosure_direct_host_enc_info_get.cpp";
// Disks and wide ports of the expander enclosures.
inline constexpr const char *kExpanderFillLog = "enclosure_info_get.cpp";
}  // namespace qvel::enclosure

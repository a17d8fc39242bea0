// Log line of the HA library: "[HA-<level>] <source>:<line>: " + text.
#pragma once
#include <syslog.h>

#include "qvel/ha.h"

// The format must be a string literal because it is pasted onto the prefix. __VA_OPT__ drops the
// comma when a call has no further arguments.
#define HA_LOG_AT(prio, word, fmt, ...) \
    HALog((prio), "[HA-%s] %s:%d: " fmt, (word), __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define HA_ERR(fmt, ...) HA_LOG_AT(LOG_ERR, "ERROR", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_WARN(fmt, ...) HA_LOG_AT(LOG_WARNING, "WARN", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_NOTICE(fmt, ...) HA_LOG_AT(LOG_NOTICE, "NOTICE", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_INFO(fmt, ...) HA_LOG_AT(LOG_INFO, "INFO", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_DEBUG(fmt, ...) HA_LOG_AT(LOG_DEBUG, "DEBUG", fmt __VA_OPT__(, ) __VA_ARGS__)

// A bad argument: the system's text for EINVAL at ERROR.
#define HA_BAD_ARG() HA_ERR("%s", ::qvel_ha::EinvalText())

namespace qvel_ha {
const char *EinvalText();

// HAIsRunning tests this flag first, so it wins when both flags exist.
inline constexpr char kHaRunningFlag[] = "/tmp/.ha.running";
// Created by HAIsRunning after a negative answer; while it stands, a later runha="yes" goes
// unnoticed unless the running flag appears.
inline constexpr char kHaNotRunningFlag[] = "/tmp/.ha.not.running";
inline constexpr char kRoleActiveFlag[] = "/tmp/ha_role_active";
// Without a flag, HA counts as running only if support_ha is "yes" here and runha is "yes" in
// kInfo.
inline constexpr char kDefaultInfo[] = "/etc.defaults/qvelinfo.conf";
inline constexpr char kInfo[] = "/etc/qvelinfo.conf";
inline constexpr char kCorosyncPid[] = "/var/run/corosync.pid";
}  // namespace qvel_ha

// Named accessors of single configuration values.
#include <cstring>

#include "ha_conf_internal.hpp"
#include "ha_hostname_internal.hpp"
#include "ha_priority_raise.hpp"
#include "qvel/error.h"

int HAGetHeartbeatInterface(char *buf, int size) {
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAConfGet(0, 0, buf, size) != 0) {
        HA_ERR("Failed to get heartbeat interface.");
        return -1;
    }
    return 0;
}

int HAConfGetClusterHostname(char *buf, int size) {
    qvel_ha::PriorityRaise raise;
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAConfGet(17, 0, buf, size) != 0) {
        HA_ERR("Failed to get host from conf.");
        return -1;
    }
    return 0;
}

int HAConfSetClusterHostname(const char *name) {
    qvel_ha::PriorityRaise raise;
    if (name == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAConfSet(17, 0, name) != 0) {
        HA_ERR("Failed to set host to conf");
        return -1;
    }
    return 0;
}

int HAGetMainInterface(char *buf, int size) {
    qvel_ha::PriorityRaise raise;
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAIsRunning() != 1) return -1;
    std::memset(buf, 0, static_cast<size_t>(size));
    return HAConfGet(18, 0, buf, size) == 0 ? 0 : -1;
}

int HAGetHostname(char *buf, int size, int local) {
    qvel_ha::PriorityRaise raise;
    if (buf == nullptr || size < 64) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAIsRunning() == 1) {
        if (HAConfGet(local != 0 ? 43 : 44, 0, buf, size) != 0) {
            HA_ERR("Failed to get host from conf.");
            return -1;
        }
        return 0;
    }
    if (qvel_ha::MachineHostname(buf) < 0) {
        HA_ERR("Failed to get hostname.[0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine());
        return -1;
    }
    return 0;
}

int HAConfCleanRemoteInfo(void) {
    if (HAConfSet(21, 0, "false") != 0) {
        HA_ERR("failed to clean is_hybrid.");
        return -1;
    }
    if (HAConfSet(44, 0, "") != 0) {
        HA_ERR("failed to clean remote host.");
        return -1;
    }
    if (HAConfSet(46, 0, "") != 0) {
        HA_ERR("failed to clean remote ip.");
        return -1;
    }
    for (int i = 0; i < qvel_ha::kLanNum; ++i) {
        if (HAConfSet(48, i, "") != 0) {
            HA_ERR("failed to clean remote mac.");
            return -1;
        }
    }
    return 0;
}

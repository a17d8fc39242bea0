// Names of the status keys by key number and node.
#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

namespace {
// The kind says which nodes a key may be asked for. kAll ignores the node, kPair has one name for
// the local and one for the remote controller, kHa and kRemoteOnly accept just that node, and
// kNotRemote accepts all but the remote one.
enum Kind { kAll, kPair, kHa, kRemoteOnly, kNotRemote };
// One status key. The remote name is set only for kPair rows, and refusal is the log text for a
// node that the kind does not accept. kAll rows leave it null because they are not refused.
struct KeyRow {
    Kind kind;
    const char *name;    // all, HA-wide, remote-only, or the local name of a pair
    const char *remote;  // remote name of a pair
    const char *refusal;
};
// Texts shared by several rows, so a refusal in the log does not by itself tell which key was
// asked for.
constexpr char kRole[] = "Error: Get ha role on status role";
constexpr char kHostIp[] = "Error: Get ha role on status host IP";
constexpr char kHealthy[] = "Error: get no ha-role on healthy status";
constexpr char kStaticIp[] = "ERROR: Get is status ip on non-ha role";
constexpr char kBootErr[] = "ERROR: Get boot errors status on ha role";

// The position in the table is the key number; the comments only repeat it. Callers pass bare
// numbers, such as 5 for the role, 22 for the healthy status and 42 for the disk list, so a new
// row goes at the end. Inserting or removing one in the middle would silently shift the names of
// all later keys.
constexpr KeyRow kKeys[] = {
    /* 0 */ {kAll, "is_remote_alive_by_net", nullptr, nullptr},
    /* 1 */ {kAll, "is_net_status_changed", nullptr, nullptr},
    /* 2 */ {kAll, "current_comm_ip", nullptr, nullptr},
    /* 3 */ {kHa, "ha_runtime_status", nullptr, "Error: Get ha role on ha runtime status"},
    /* 4 */ {kHa, "enc_link_status", nullptr, "Error: Get ha role on status enc_list"},
    /* 5 */ {kPair, "local_role", "remote_role", kRole},
    /* 6 */ {kPair, "local_host_ifname", "remote_host_ifname", kHostIp},
    /* 7 */ {kPair, "local_host_dcha_ifname", "remote_host_dcha_ifname", kHostIp},
    /* 8 */ {kPair, "local_host_IP", "remote_host_IP", kHostIp},
    /* 9 */ {kPair, "local_host_dcha_IP", "remote_host_dcha_IP", kHostIp},
    /* 10 */ {kPair, "local_host_if_status", "remote_host_if_status", kHostIp},
    /* 11 */ {kPair, "local_host_if_speed", "remote_host_if_speed", kHostIp},
    /* 12 */ {kAll, "is_remote_alive_by_expander_hb", nullptr, nullptr},
    /* 13 */ {kPair, "local_boot_stage", "remote_boot_stage", kRole},
    /* 14 */ {kNotRemote, "monitor_service_status", nullptr, "Error: Get ha role on status - service status"},
    /* 15 */ {kPair, "is_local_the_third_host", "is_remote_the_third_host", kRole},
    /* 16 */ {kPair, "local_host_version", "remote_host_version", kHostIp},
    /* 17 */ {kPair, "failed_local_services", "failed_remote_services", kRole},
    /* 18 */ {kPair, "failed_local_interfaces", "failed_remote_interfaces",
              "Error: Get ha failed inerface role on ha.status"},
    /* 19 */ {kPair, "failed_local_hardware", "failed_remote_hardware",
              "Error: Get ha failed hardware role on ha.status"},
    /* 20 */ {kRemoteOnly, "broadcast_get_remote_dcha_ip", nullptr, "Error: get non remote-role on broadcast ip"},
    /* 21 */ {kRemoteOnly, "broadcast_get_remote_dcha_ip_list", nullptr,
              "Error: get non remote-role on broadcast dcha ips"},
    /* 22 */ {kHa, "healthy_status", nullptr, kHealthy},
    /* 23 */ {kHa, "should_adjusting_system_raid", nullptr, nullptr},  // refusal carries the node
    /* 24 */ {kHa, "failed_enc_hardware", nullptr, "Error, get none-ha role for enc hardware failed information"},
    /* 25 */ {kPair, "local_if_has_static_ip", "remote_if_has_static_ip", kStaticIp},
    /* 26 */ {kHa, "monitored_if_no_static_ip", nullptr, kStaticIp},
    /* 27 */ {kAll, "is_brixd_ready", nullptr, nullptr},
    /* 28 */ {kAll, "is_switchover_remote_reboot", nullptr, nullptr},
    /* 29 */ {kAll, "InstallStatus", nullptr, nullptr},
    /* 30 */ {kAll, "service_changed", nullptr, nullptr},
    /* 31 */ {kAll, "net_link_changed", nullptr, nullptr},
    /* 32 */ {kAll, "volume_status_changed", nullptr, nullptr},
    /* 33 */ {kPair, "all_local_interfaces_failed", "all_remote_interfaces_failed",
              "ERROR: Get all failed status on ha role"},
    /* 34 */ {kPair, "local_boot_error", "remote_boot_error", kBootErr},
    /* 35 */ {kAll, "enable_httpd_on_passive", nullptr, nullptr},
    /* 36 */ {kAll, "remote_boot_done_status", nullptr, nullptr},
    /* 37 */ {kRemoteOnly, "broadcast_get_remote_SN", nullptr, "Error: get non remote-role on broadcast SN"},
    /* 38 */ {kAll, "is_remote_handler_ready", nullptr, nullptr},
    /* 39 */ {kAll, "is_local_handler_ready", nullptr, nullptr},
    /* 40 */ {kHa, "read_failed_healthy_status", nullptr, kHealthy},
    /* 41 */ {kAll, "get_boot_lock_failed", nullptr, nullptr},
    /* 42 */ {kAll, "system_disk_list", nullptr, nullptr},
    /* 43 */ {kPair, "blocking_tasks_local", "blocking_tasks_remote", kBootErr},
};
// Follows the table, now 44 rows, so the valid keys are 0 to 43.
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);
}  // namespace

// Gives the name under which a status value is stored, or null after logging when key or node does
// not fit. The name is a constant of the table: callers must not free it.
extern "C" const char *DCHAGetStatusKey(DCHA_NODE node, int key) {
    if (key < 0 || key >= kKeyCount) {
        DCHA_ERR("Error key (%d)", key);
        return nullptr;
    }
    const KeyRow &r = kKeys[key];
    // Starts as true, so a kind without a case below would be accepted for every node.
    bool ok = true;
    switch (r.kind) {
    case kAll:
        return r.name;
    // Key 5 gives "local_role" for the local node and "remote_role" for the remote one. The HA
    // node is refused, since a pair has no common value; any node other than these two also gets
    // the remote name.
    case kPair:
        if (node == DCHA_NODE_LOCAL) return r.name;
        if (node != DCHA_NODE_HA) return r.remote;
        ok = false;
        break;
    case kHa:
        ok = node == DCHA_NODE_HA;
        break;
    case kRemoteOnly:
        ok = node == DCHA_NODE_REMOTE;
        break;
    case kNotRemote:
        ok = node != DCHA_NODE_REMOTE;
        break;
    }
    if (ok) return r.name;
    // A null refusal reaches this point only from key 23, whose message needs the node number and
    // so cannot be a fixed text.
    if (r.refusal != nullptr)
        DCHA_ERR("%s", r.refusal);
    else
        DCHA_ERR("Error: get error node type on adjusting system raid: %d", node);
    return nullptr;
}

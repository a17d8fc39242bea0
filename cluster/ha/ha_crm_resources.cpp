// Where resources run, standby of a node, the end of a start-up and the
// cleaning of leftover constraints and attributes.
#include <sys/wait.h>

#include <new>
#include <set>
#include <string>
#include <vector>

#include "ha_crm_internal.hpp"
#include "ha_internal.hpp"
#include "qvel/error.h"
#include "qvel/file.h"

using namespace qvel_ha;

namespace {

// Stops at the first resource found on the host. A failed lookup counts as not running there.
bool RunsOn(const char *host, std::initializer_list<const char *> resources, const char **still) {
    for (const char *r : resources) {
        if (HACrmGetResourceLocations(host, r) == 1) {
            if (still != nullptr) *still = r;
            return true;
        }
    }
    return false;
}

// Here a failed lookup makes the answer false, so all four must be positively seen on the host.
bool AllRunOn(const char *host) {
    for (const char *r : {"CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST", "DRBD"})
        if (HACrmGetResourceLocations(host, r) != 1) return false;
    return true;
}

}  // namespace

// With a null host the question is whether the resource runs anywhere. 0 stands for not running as
// well as for a dead cluster daemon or a failed query, so it is no proof that the resource has
// stopped.
int HACrmGetResourceLocations(const char *host, const char *resource) {
    if (resource == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return 0;
    }
    if (HAIsClusterDaemonAlive() != 1) return 0;
    try {
        std::vector<std::string> lines;
        int status = -1;
        bool ok = ReadToolLines({kCrmResource, "--resource", resource, "--locate"}, lines, status);
        // 234: the resource runs nowhere.
        if (!ok || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 234)) {
            HA_ERR("Failed to get resource location of %s", resource);
            return 0;
        }
        std::set<std::string> where;
        for (const std::string &line : lines) {
            if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            // Skips the colon and the space after it, and the name ends at the next space:
            // "resource DRBD is running on: alpha Master" gives alpha.
            size_t start = colon + 2;
            // A line that ends with its colon puts start one past the end, where substr would
            // throw std::out_of_range, which the handler below does not catch.
            if (start > line.size()) start = line.size();
            size_t end = line.find(' ', start);
            where.insert(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        }
        if (host == nullptr) return where.empty() ? 0 : 1;
        return where.count(host) != 0 ? 1 : 0;
    } catch (const std::bad_alloc &) {
        HA_ERR("Failed to get resource location of %s", resource);
        return 0;
    }
}

int HACrmIsResourceRunning(const char *resource) { return HACrmGetResourceLocations(nullptr, resource); }

// Returns 1 once none of the watched resources is seen on the host and the local node has no
// failed operation. An unknown host name gives 0 before any command is sent.
int HACrmStandby(HA_NODE_TYPE node) {
    char host[64];
    if (!NodeHost(node, host)) return 0;
    HA_DEBUG("%s %d", "HACrmStandby", node);
    RunToolDefault(kCrm, "node", "standby", host);
    const std::initializer_list<const char *> kWatched = {"DUMMY_START", "CHECKPOINT_LAST", "CONF_SYNC", "DRBD",
                                                          "INFO_SET"};
    bool running = RunsOn(host, kWatched, nullptr);
    // The standby command is sent again on every pass, with one second of sleep each, so the wait
    // lasts at least ten minutes before it is given up.
    for (int i = 0; running && i < 601; ++i) {
        RunToolDefault(kCrm, "node", "standby", host);
        WaitSeconds(1);
        running = RunsOn(host, kWatched, nullptr);
    }
    // The timeout leaves a flag file with the host in its name, such as
    // /var/lib/ha/ha_standby_failed-alpha, and clears the node's state.
    if (running) {
        char flag[kXpathSize];
        if (HASnprintf(flag, sizeof(flag), "%s-%s", "/var/lib/ha/ha_standby_failed", host) >= 0)
            QLIBCFileTouch(flag);
        HA_ERR("crm standby timeout (host: %s)", host);
        RunToolDefault(kCrm, "-F", "node", "clearstate", host);
        return 0;
    }
    if (HACrmHasFailCount(HA_NODE_LOCAL) == 1) {
        HA_ERR("Local has failed CRM operation");
        return 0;
    }
    return 1;
}

// Waits in two stages: first for DUMMY_END to run on any node, up to 162 times 30 seconds or 81
// minutes, then for this node's own resources, up to 6 minutes more. A failed operation on the
// local node ends either stage at once with 0.
int HACrmCheckAllEnd(void) {
    char local[64] = {0};
    if (HAConfGet(43, 0, local, sizeof(local)) != 0) {
        HA_ERR("Failed to get local hostname");
        return 0;
    }
    bool ended = false;
    for (int i = 0; i < 162; ++i) {
        if (HACrmGetResourceLocations(nullptr, "DUMMY_END") == 1) {
            ended = true;
            break;
        }
        if (HACrmHasFailCount(HA_NODE_LOCAL) == 1) {
            HA_ERR("Local has failed operation");
            return 0;
        }
        WaitSeconds(30);
    }
    if (!ended) HA_ERR("Timed out on checking %s", "DUMMY_END");
    // Also reached after the first stage timed out. DUMMY_END may be running on the other node,
    // which says nothing about this one, so the four resources are then checked here one by one.
    if (HACrmGetResourceLocations(local, "DUMMY_END") == 1) return 1;
    for (int i = 0; i < 12; ++i) {
        if (AllRunOn(local)) return 1;
        if (HACrmHasFailCount(HA_NODE_LOCAL) == 1) {
            HA_ERR("Local has failed operation");
            return 0;
        }
        WaitSeconds(30);
    }
    HA_ERR("Timed out on checking all end, try to online again");
    // One more attempt to bring the node online; its result does not change the 0 returned.
    HACrmWaitNodeOnline(HA_NODE_LOCAL);
    return 0;
}

// Runs seven retried commands under one lock, so in the worst case the lock is held through 84
// seconds of sleep. Returns 0 whatever they achieved.
int HACrmCleanState(void) {
    CrmLock lock;
    if (!lock.ok()) HA_ERR("Failed to lock for clean state");
    // Constraints with these prefixes are what crm_resource leaves behind when a resource is moved
    // by hand.
    for (const char *id : {"cli-standby-DUMMY_START", "cli-prefer-DUMMY_START"})
        RetryCheck(id, HACrmConstraintExists, false, {kCrm, "configure", "delete", id});
    for (const char *r : {"INFO_SET", "CONF_SYNC", "CHECKPOINT_LAST", "DRBD"})
        RetryCheck(r, HACrmHasTargetRole, false,
                   {kCrmResource, "--resource", r, "--delete-parameter", "target-role", "--meta"});
    // Deleting the attribute is enough to reach managed, because HACrmIsResourceManaged takes only
    // an explicit false as unmanaged.
    RetryCheck("DRBD", HACrmIsResourceManaged, true,
               {kCrmResource, "--resource", "DRBD", "--delete-parameter", "is-managed", "--meta"});
    return 0;
}

// Removing the remote node from the cluster when the pair is unbound.
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "ha_crm_internal.hpp"
#include "ha_internal.hpp"

using namespace qvel_ha;

namespace {

// 1 listed, 0 not listed, -1 the list could not be read.
int Listed(const char *host) {
    // Filling the set and building the search key both allocate, so running out of memory is
    // reported as an unreadable list.
    try {
        std::set<std::string> nodes;
        if (HACrmListNodes(nodes) < 0) return -1;
        return nodes.count(host) != 0 ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// Sends the unbind message to the remote host, waits for it to go offline and to leave the node
// list, then deletes its records. A result of -1 means that nothing was sent; after sending, the
// result is 0 even when a wait runs out, and only the log tells the difference.
int Unbind(const char *text) {
    char host[64] = {0};
    if (HAConfGet(44, 0, host, sizeof(host)) != 0) {
        HA_ERR("Failed to get remote hostname");
        return -1;
    }
    if (host[0] == '\0') {
        HA_WARN("No remote already");
        return -1;
    }
    char msg[1024];
    // A text too long for msg fails here, before the cluster is touched.
    if (text == nullptr || HASnprintf(msg, sizeof(msg), "UNBIND  %s", text) < 0) {
        HA_ERR("Failed to prepare ais msg [%s]", text != nullptr ? text : "");
        return -1;
    }
    char addr[20] = {0};
    if (HAConfGet(42, 0, addr, sizeof(addr)) != 0) {
        HA_ERR("Failed to get remote hostname");
        return -1;
    }
    // 169.254.1.1 or .2 read as a little-endian number.
    const char *member = std::strcmp(addr, "169.254.1.1") == 0 ? "16907945" : "33685161";

    RunTool({kCrmNode, "--node", host, "--mesg", msg});

    // Polls with one-second waits until the remote is neither online nor warning online. After 302
    // waits the timeout is logged and the removal goes on.
    for (int tries = 0;; ++tries) {
        int status = HAGetNodeStatus(HA_NODE_REMOTE);
        if (status != HA_NODE_STATUS_ONLINE && status != HA_NODE_STATUS_WARNING_ONLINE) break;
        if (tries >= 302) {
            HA_ERR("Timed out on waiting remote offline: %s", host);
            break;
        }
        if (tries % 30 == 0) HA_NOTICE("waiting remote offline:%s:%d....", host, status);
        WaitSeconds(1);
    }
    // The same limit applies to leaving the node list. An unreadable list ends this wait at once,
    // without counting as gone.
    for (int tries = 0;; ++tries) {
        int listed = Listed(host);
        if (listed < 0) {
            HA_ERR("Failed to get all locations");
            break;
        }
        if (listed == 0) break;
        if (tries >= 302) {
            HA_ERR("Timed out on waiting remote lost: %s", host);
            break;
        }
        if (tries % 30 == 0) HA_NOTICE("waiting remote lost:%s...", host);
        WaitSeconds(1);
    }

    char nodeXml[1024];
    char stateXml[1024];
    char memberKey[1024];
    HASnprintf(nodeXml, sizeof(nodeXml), "<node uname=\"%s\"/>", host);
    HASnprintf(stateXml, sizeof(stateXml), "<node_state uname=\"%s\"/>", host);
    HASnprintf(memberKey, sizeof(memberKey), "runtime.totem.pg.mrp.srp.members.%s", member);
    // What the tools return is not looked at; only the node list decides whether a pass worked.
    for (int pass = 0; pass < 12; ++pass) {
        RunTool({kCrm, "-F", "node", "fence", host});
        RunTool({kCrm, "-F", "node", "clearstate", host});
        RunTool({kCrm, "node", "delete", host});
        RunTool({kCrmNode, "-R", member, "--force"});
        RunTool({kCibadmin, "--delete", "--obj_type", "nodes", "--crm_xml", nodeXml});
        RunTool({kCibadmin, "--delete", "--obj_type", "status", "--crm_xml", stateXml});
        RunTool({kCorosyncObjctl, "-d", memberKey});
        int listed = Listed(host);
        // The host must be absent twice, 30 seconds apart, so one that comes back gets another
        // pass.
        if (listed == 0) {
            WaitSeconds(30);
            listed = Listed(host);
            if (listed == 0) return 0;
        }
        if (listed < 0) HA_ERR("Failed to get all locations");
        // A failed pass waits 30 seconds, or 60 if the host reappeared, so twelve of them add 6 to
        // 12 minutes to the tools' own time.
        WaitSeconds(30);
    }
    HA_ERR("Timed out on waiting remote info deleted: %s", host);
    return 0;
}

}  // namespace

// The remote's constraints are removed even when Unbind fails, and the result is that of Unbind
// alone.
int HAUnbindRemote(const char *text) {
    HA_WARN("HAUnbindRemote");
    int result = Unbind(text);
    HACrmRemoveAllConstraints(HA_NODE_REMOTE);
    return result;
}

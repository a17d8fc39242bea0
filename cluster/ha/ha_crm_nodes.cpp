// Nodes of the cluster: fail counts, membership, bringing a node online and
// the member list.
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ha_crm_internal.hpp"
#include "ha_internal.hpp"

using namespace qvel_ha;

namespace {

// cibadmin --query --local --xpath with the host's query; 1 when it matched.
int QueryHost(const char *fmt, const char *host, const char *what) {
    char xpath[kXpathSize];
    if (HASnprintf(xpath, sizeof(xpath), fmt, host) < 0) {
        HA_ERR("Failed to prepare XPath for query");
        return 0;
    }
    HA_INFO("Query %s with XPath: %s", what, xpath);
    return RunTool({kCibadmin, "--query", "--local", "--xpath", xpath}) == 0 ? 1 : 0;
}

// Statuses from which further waiting would not bring the node online.
bool StopsWaiting(int status) {
    return status == HA_NODE_STATUS_UNKNOWN || status == HA_NODE_STATUS_STANDALONE ||
           status == HA_NODE_STATUS_NONE;
}

}  // namespace

// Matches any fail-count entry under the node's state, without looking at its value. An unknown
// host name or a failed query reads as no failures.
int HACrmHasFailCount(HA_NODE_TYPE node) {
    char host[64];
    if (!NodeHost(node, host)) return 0;
    return QueryHost("//node_state[@id=\"%s\"]//nvpair[contains(@id,\"fail-count\")]", host, "failed operations");
}

int HACrmIsNodeExist(HA_NODE_TYPE node) {
    char host[64];
    if (!NodeHost(node, host)) return 0;
    HA_DEBUG("%s: %d", "HACrmIsNodeExist", node);
    return QueryHost("//node[@id=\"%s\"]", host, "node existence");
}

// Returns 1 on every path, also after a timeout, so a caller that needs the outcome must ask
// HAGetNodeStatus itself. The loop makes at most five passes, with 10 seconds and a new online
// command between them. A node that keeps dropping back costs another 10 seconds per pass, about
// 90 in all.
int HACrmWaitNodeOnline(HA_NODE_TYPE node) {
    char host[64];
    if (!NodeHost(node, host)) return 1;
    int status = HAGetNodeStatus(node);
    if (StopsWaiting(status) || status == HA_NODE_STATUS_ONLINE) {
        HA_DEBUG("Remote node is online");
        return 1;
    }
    RunToolDefault(kCrm, "-F", "node", "clearstate", host);
    RunToolDefault(kCrm, "node", "online", host);
    int retry = 0;
    while (true) {
        status = HAGetNodeStatus(node);
        if (status == HA_NODE_STATUS_ONLINE) {
            // Online must still hold after 10 seconds, so that a node which comes up only briefly
            // is not accepted.
            WaitSeconds(10);
            status = HAGetNodeStatus(node);
            if (status == HA_NODE_STATUS_ONLINE) return 1;
            HA_NOTICE("node online retry: %d", retry);
            if (retry == 3) RunToolDefault(kCrm, "node", "online", host);
        } else if (StopsWaiting(status)) {
            return 1;
        }
        // Tested before the increment, so the fifth pass ends here without another wait.
        if (retry == 4) {
            HA_ERR("node online timeout: %d", status);
            return 1;
        }
        ++retry;
        WaitSeconds(10);
        RunToolDefault(kCrm, "node", "online", host);
    }
}

// Returns the number of members, or -1 with nodes unchanged: the names are gathered in a separate
// set and swapped in only after the whole list has been read.
int HACrmListNodes(std::set<std::string> &nodes) {
    try {
        std::vector<std::string> lines;
        int status = -1;
        if (!ReadToolLines({kCrmNode, "--list"}, lines, status) || status != 0) return -1;
        std::set<std::string> fresh;
        for (std::string line : lines) {
            size_t b = line.find_first_not_of(" \t\r");
            size_t e = line.find_last_not_of(" \t\r");
            if (b == std::string::npos) continue;
            line = line.substr(b, e - b + 1);
            // Takes off one pair of enclosing quotes; the length test keeps a lone quote from
            // counting as both ends.
            if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
            std::istringstream in(line);
            std::vector<std::string> fields;
            for (std::string f; in >> f;) fields.push_back(f);
            // The fields are id, name and state. "1 alpha member" adds alpha, "2 beta lost" is
            // dropped, and a line with more or fewer than three fields is skipped.
            if (fields.size() == 3 && fields[2] != "lost") fresh.insert(fields[1]);
        }
        nodes.swap(fresh);
        return static_cast<int>(nodes.size());
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

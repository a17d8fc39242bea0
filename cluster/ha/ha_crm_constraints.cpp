// Rule location constraints that keep "DUMMY_START" off a node.
#include "ha_crm_internal.hpp"
#include "ha_internal.hpp"

using namespace qvel_ha;

// Only add == 1 creates the constraint; every other value removes it. The result of RetryCheck is
// not passed on, so 0 means the command was tried, and -1 means the host name, the id or the
// command text could not be prepared.
int HACrmSetLocationConstraint(int add, HA_NODE_TYPE node, HA_CRM_RULE kind) {
    char host[64] = {0};
    // Removal goes by id alone, so it needs the host only for the kind that has the host in its
    // id. RULE_TEMP, for instance, can be removed when the host name is unknown.
    if ((add != 0 || kind == HA_CRM_RULE_SB) && !NodeHost(node, host)) {
        HA_ERR("Failed to get host name of node type %d", node);
        return -1;
    }
    char id[kXpathSize];
    if (HACrmRuleName(id, kind, host) != 1) return -1;
    // Held until the return, so the lock covers all the retries and their waits.
    CrmLock lock;
    if (!lock.ok()) HA_ERR("Failed to lock for setting constraint");
    if (add == 1) {
        char xml[kXpathSize];
        if (HASnprintf(xml, sizeof(xml),
                       "<configuration ><constraints ><rsc_location id=\"%s\" node=\"%s\" rsc=\"DUMMY_START\" "
                       "score=\"-INFINITY\"/></constraints></configuration>",
                       id, host) < 0)
            return -1;
        RetryCheck(id, HACrmConstraintExists, true, {kCibadmin, "--create", "-X", xml});
        HA_INFO("Add constraint %s on node %s", id, host);
    } else {
        char xpath[kXpathSize];
        if (HASnprintf(xpath, sizeof(xpath), "//rsc_location[@id='%s']", id) < 0) return -1;
        RetryCheck(id, HACrmConstraintExists, false, {kCibadmin, "--delete", "--xpath", xpath});
        HA_INFO("Remove constraint %s", id);
    }
    return 0;
}

// A remote node in a single-node cluster gives 0 without a query. Otherwise both the id and the
// node must match, unlike HACrmConstraintExists, which looks at the id only.
int HACrmHasLocationConstraint(HA_NODE_TYPE node, HA_CRM_RULE kind) {
    if (node == HA_NODE_REMOTE && HAGetClusterState() == HA_CLUSTER_SINGLE) return 0;
    char host[64];
    if (!NodeHost(node, host)) {
        HA_ERR("Failed to get host name of node type %d", node);
        return 0;
    }
    char id[kXpathSize];
    if (HACrmRuleName(id, kind, host) != 1) return 0;
    char xpath[kXpathSize];
    if (HASnprintf(xpath, sizeof(xpath), "//rsc_location[@id=\"%s\" and @node=\"%s\"]", id, host) < 0) return 0;
    return RunTool({kCibadmin, "--query", "--xpath", xpath}) == 0 ? 1 : 0;
}

// One query covers all the rule ids, and a single match is enough for 1. The list repeats the ids
// of HACrmRuleName, so a new kind has to be added in both places.
int HACrmHasRuleConstraint(HA_NODE_TYPE node) {
    char host[64];
    if (!NodeHost(node, host)) return 0;
    char sb[kXpathSize];
    if (HASnprintf(sb, sizeof(sb), "RULE_SB_%s", host) < 0) {
        HA_ERR("Failed to prepare args");
        return 0;
    }
    char xpath[kXpathSize];
    if (HASnprintf(xpath, sizeof(xpath),
                   "//rsc_location[(@id=\"RULE_SYNC_DONE\" or @id=\"RULE_CONF_SYNC_DONE\" or "
                   "@id=\"RULE_SPACE_SYNC\" or @id=\"RULE_SERV_FAIL\" or @id=\"RULE_MEMSIZE\" or "
                   "@id=\"RULE_PING_SERVER\" or @id=\"RULE_VER_MISMATCH\" or @id=\"RULE_TEMP\" or @id=\"%s\") "
                   "and (@node=\"%s\")]",
                   sb, host) < 0) {
        HA_ERR("Failed to prepare command");
        return 0;
    }
    return RunToolDefault(kCibadmin, "--query", "--local", "--xpath", xpath) == 0 ? 1 : 0;
}

// Each pass takes and releases the lock by itself, and a failed removal does not stop the rest.
// Apart from RULE_SB_ ids, the deletion does not look at the node, so a rule that names the other
// node goes as well.
int HACrmRemoveAllConstraints(HA_NODE_TYPE node) {
    HA_NOTICE("crm remove constraint: %d", node);
    for (int kind = HA_CRM_RULE_SYNC_DONE; kind <= HA_CRM_RULE_TEMP; ++kind) HACrmSetLocationConstraint(0, node, kind);
    return 0;
}

// The tool itself raises the number when it sees the ++ form, so the current value need not be
// read first.
int HACrmBumpAdminEpoch(void) {
    return RunToolDefault(kCibadmin, "--modify", "--xml-text", "<cib admin_epoch=\"admin_epoch++\"/>");
}

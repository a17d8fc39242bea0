// Queries of the cluster configuration by XPath, and the retried command.
#include <cstdio>

#include "ha_crm_internal.hpp"
#include "ha_internal.hpp"

using namespace qvel_ha;

namespace {

// cibadmin -Ql --xpath with the query formatted from one name: its exit code,
// or -1 when the query does not fit.
int QueryByName(const char *fmt, const char *name) {
    char xpath[kXpathSize];
    if (HASnprintf(xpath, sizeof(xpath), fmt, name) < 0) return -1;
    return RunTool({kCibadmin, "-Ql", "--xpath", xpath});
}

}  // namespace

// Searches for an explicit is-managed="false", so a query without a match means managed, which is
// also the answer for a resource with no such attribute. A query that fails or does not fit reads
// as managed too; only null gives 0 without asking.
int HACrmIsResourceManaged(const char *resource) {
    if (resource == nullptr) {
        HA_BAD_ARG();
        return 0;
    }
    return QueryByName(
               "//nvpair[@id=\"%s-meta_attributes-is-managed\" and @name=\"is-managed\" and @value=\"false\"]",
               resource) != 0
               ? 1
               : 0;
}

// The polarity is the reverse of HACrmIsResourceManaged: exit code 0 means the attribute was
// found, whatever its value, and a failed query reads as absent.
int HACrmHasTargetRole(const char *resource) {
    if (resource == nullptr) {
        HA_BAD_ARG();
        return 0;
    }
    return QueryByName("//nvpair[@id=\"%s-meta_attributes-target-role\" and @name=\"target-role\"]", resource) ==
                   0
               ? 1
               : 0;
}

int HACrmConstraintExists(const char *id) {
    if (id == nullptr) {
        HA_BAD_ARG();
        return 0;
    }
    char xpath[kXpathSize];
    if (HASnprintf(xpath, sizeof(xpath), "//rsc_location[@id='%s']", id) < 0) return 0;
    return RunToolDefault(kCibadmin, "-Ql", "--xpath", xpath) == 0 ? 1 : 0;
}

// buf must have room for kXpathSize bytes, since no size is passed. Returns 1 with the id written,
// or 0 with buf untouched.
int HACrmRuleName(char *buf, HA_CRM_RULE kind, const char *host) {
    // Indexed by HA_CRM_RULE, so the order must follow the enum. The null entry keeps the place of
    // the kind whose id is built from the host name.
    static const char *const kIds[] = {"RULE_SYNC_DONE", "RULE_CONF_SYNC_DONE", "RULE_SPACE_SYNC",
                                       "RULE_SERV_FAIL", "RULE_MEMSIZE",        "RULE_PING_SERVER",
                                       nullptr,          "RULE_VER_MISMATCH",   "RULE_TEMP"};
    if (buf == nullptr || kind < 0 || kind > HA_CRM_RULE_TEMP) return 0;
    char id[kXpathSize];
    if (kind == HA_CRM_RULE_SB) {
        if (host == nullptr || HASnprintf(id, sizeof(id), "RULE_SB_%s", host) < 0) return 0;
    } else {
        std::snprintf(id, sizeof(id), "%s", kIds[kind]);
    }
    std::snprintf(buf, kXpathSize, "%s", id);
    return 1;
}

// Runs the command first and asks the check afterwards, up to five times with 3 seconds between
// passes, so at most 12 seconds are slept. The command's exit code is ignored: deleting something
// already absent succeeds as soon as the check reports it gone.
int HACrmRetryCheck(const char *name, int (*check)(const char *), int expected, char *const argv[]) {
    if (name == nullptr || check == nullptr || argv == nullptr || argv[0] == nullptr) {
        HA_BAD_ARG();
        return 0;
    }
    for (int pass = 0; pass < 5; ++pass) {
        if (pass > 0) WaitSeconds(3);
        QLIBCProcExecv(argv[0], argv, TRUE);
        if ((check(name) != 0) == (expected != 0)) return 1;
    }
    HA_ERR("check %s timeout", name);
    return 0;
}

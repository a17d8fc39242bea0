// The cluster-manager wrappers against fake tools that record their argv.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cluster_fixture.hpp"
#include "qvel/error.h"

namespace {

using hacluster::ClusterTest;
using sandbox::FakeAnswer;
using Args = std::vector<std::string>;

class Crm : public ClusterTest {
protected:
    void SetUp() override {
        ClusterTest::SetUp();
        // The wrappers run their tools only while HA and both daemons appear alive, so this is the
        // state that the tests start from.
        Cluster();
        for (const char *t : {"cibadmin", "crm_resource", "crm", "crm_node", "corosync-objctl"})
            sandbox::InstallFake(Tool(std::string("/usr/bin/") + t));
        sandbox::InstallFake(kAgent);
    }
    // Keeps the arguments only; tests that look at the environment or working directory of a call
    // use FakeCalls() directly.
    static std::vector<Args> Calls(const std::string &tool) {
        std::vector<Args> out;
        for (const auto &c : sandbox::FakeCalls(tool)) out.push_back(c.Args());
        return out;
    }
    // These paths are set when the fixture object is built, before SetUp() installs the fakes at
    // them.
    const std::string kCib = Tool("/usr/bin/cibadmin");
    const std::string kRes = Tool("/usr/bin/crm_resource");
    const std::string kCrm = Tool("/usr/bin/crm");
    const std::string kNode = Tool("/usr/bin/crm_node");
    const std::string kObjctl = Tool("/usr/bin/corosync-objctl");
    const std::string kAgent = Tool("/lib/ocf/resource.d/quarvell/IPaddr2");
};

TEST_F(Crm, RuleName) {
    char buf[1024] = "before";
    EXPECT_EQ(HACrmRuleName(buf, 6, "nodeA"), 1);
    EXPECT_STREQ(buf, "RULE_SB_nodeA");
    EXPECT_EQ(HACrmRuleName(buf, 0, nullptr), 1);
    EXPECT_STREQ(buf, "RULE_SYNC_DONE");
    EXPECT_EQ(HACrmRuleName(buf, 8, nullptr), 1);
    EXPECT_STREQ(buf, "RULE_TEMP");
    std::strcpy(buf, "before");
    // Kinds without a name, kind 6 without a host, and a host of 1100 characters that can't fit
    // the 1024-byte buffer all return 0 and leave the buffer as it was.
    for (int kind : {9, 12, -1}) EXPECT_EQ(HACrmRuleName(buf, kind, "nodeA"), 0);
    EXPECT_EQ(HACrmRuleName(buf, 6, nullptr), 0);
    EXPECT_EQ(HACrmRuleName(buf, 6, std::string(1100, 'h').c_str()), 0);
    EXPECT_STREQ(buf, "before");
}

TEST_F(Crm, ResourceLocations) {
    // A single answer serves the repeated calls below. The trailing space and the blank lines
    // check that only the node name is taken from the output.
    sandbox::InstallFake(kRes, {FakeAnswer(0, "resource DUMMY_END is running on: nodeA \n\n  \n")});
    EXPECT_EQ(HACrmGetResourceLocations(nullptr, "DUMMY_END"), 1);
    EXPECT_EQ(HACrmGetResourceLocations("nodeA", "DUMMY_END"), 1);
    EXPECT_EQ(HACrmGetResourceLocations("nodeB", "DUMMY_END"), 0);
    EXPECT_EQ(HACrmIsResourceRunning("DUMMY_END"), 1);
    EXPECT_EQ(Calls(kRes)[0], (Args{"--resource", "DUMMY_END", "--locate"}));

    // Exit code 234 is taken as a resource that runs nowhere and is not logged. Another failure,
    // such as 1 below, is logged, and its output is ignored even though it names a node.
    sandbox::InstallFake(kRes, {FakeAnswer(234)});
    EXPECT_EQ(HACrmGetResourceLocations(nullptr, "DUMMY_END"), 0);
    EXPECT_FALSE(sandbox::SyslogContains("Failed to get resource location"));
    sandbox::InstallFake(kRes, {FakeAnswer(1, "resource X is running on: nodeA\n")});
    EXPECT_EQ(HACrmGetResourceLocations(nullptr, "X"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get resource location of X"));

    // Resets the error first, so that the code read afterwards must come from the call with the
    // null resource.
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    EXPECT_EQ(HACrmGetResourceLocations("nodeA", nullptr), 0);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);

    Daemons(true, false);
    // Installing a fake again also restarts its call count, so the 0 below covers only the query
    // made without pacemaker.
    sandbox::InstallFake(kRes, {FakeAnswer(0, "resource X is running on: nodeA\n")});
    EXPECT_EQ(HACrmGetResourceLocations(nullptr, "X"), 0);
    EXPECT_EQ(sandbox::FakeCallCount(kRes), 0);
}

TEST_F(Crm, ListNodes) {
    // A line counts if it has exactly three fields and the last is "member"; quotes and extra
    // spaces are tolerated. That drops nodeB (lost), the two-word line and nodeE (four fields),
    // and leaves three nodes.
    sandbox::InstallFake(kNode, {FakeAnswer(0, "1 nodeA member\n2 nodeB lost\n\"3 nodeC member\"\n"
                                               "  4 nodeD  member  \nbad line\n5 nodeE member extra\n")});
    std::set<std::string> nodes{"old"};
    // A successful listing replaces the contents of the set, so "old" disappears. The failed
    // listing further down returns -1 and leaves the three names in place.
    ASSERT_EQ(HACrmListNodes(nodes), 3);
    EXPECT_EQ(nodes, (std::set<std::string>{"nodeA", "nodeC", "nodeD"}));
    EXPECT_EQ(Calls(kNode)[0], (Args{"--list"}));
    sandbox::InstallFake(kNode, {FakeAnswer(1, "1 nodeZ member\n")});
    EXPECT_EQ(HACrmListNodes(nodes), -1);
    EXPECT_EQ(nodes.size(), 3u);
}

TEST_F(Crm, RestartIPStopFailure) {
    sandbox::InstallFake(kAgent, {FakeAnswer(1)});
    // The managed query never matches: "IP" counts as managed until set.
    sandbox::InstallFake(kCib, {FakeAnswer(1)});
    EXPECT_EQ(HACrmRestartIP(), -1);
    auto agent = sandbox::FakeCalls(kAgent);
    // Just one agent call: after a failed stop the address is not started again.
    ASSERT_EQ(agent.size(), 1u);
    EXPECT_EQ(agent[0].Args(), (Args{"stop"}));
    EXPECT_EQ(agent[0].Env("OCF_ROOT"), "/var/packages/Fenwaro/target/lib/ocf");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to stop IP, funcRet = 1"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to stop ip"));
    // Unmanaged, never managed again.
    for (const auto &a : Calls(kRes)) EXPECT_EQ(a.back(), "false");
    // The marker file and OCF_ROOT must be cleaned up on the failure path too, or they would
    // affect later work in this process and on this node.
    EXPECT_FALSE(sandbox::Exists("/tmp/ha/skip_change_ha_hostname"));
    EXPECT_EQ(std::getenv("OCF_ROOT"), nullptr);
}

TEST_F(Crm, RestartIPSuccess) {
    // is-managed=false query: matches after the unmanage, not after the manage.
    sandbox::InstallFake(kCib, {FakeAnswer(0), FakeAnswer(1)});
    // The script checks that the marker file exists while the agent runs; the last line of the
    // test checks that it is gone afterwards. This one answer serves both stop and start.
    sandbox::InstallFake(kAgent, {FakeAnswer(0).WithScript("[ -f /tmp/ha/skip_change_ha_hostname ]")});
    EXPECT_EQ(HACrmRestartIP(), 0);
    auto agent = Calls(kAgent);
    ASSERT_EQ(agent.size(), 2u);
    EXPECT_EQ(agent[0], (Args{"stop"}));
    EXPECT_EQ(agent[1], (Args{"start"}));
    auto res = Calls(kRes);
    // Order matters: the resource is taken out of cluster management before the stop and handed
    // back after the start, so that the cluster does not react to the address going away.
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0], (Args{"--resource", "IP", "--set-parameter", "is-managed", "--meta", "--parameter-value",
                            "false"}));
    EXPECT_EQ(res[1].back(), "true");
    EXPECT_FALSE(sandbox::Exists("/tmp/ha/skip_change_ha_hostname"));
}

TEST_F(Crm, UnbindWithoutRemoteRunsNoTool) {
    // An empty host1 leaves this node without a partner. The call fails with -1 before any
    // crm_node or crm command, but the constraint line is still logged.
    Pair("nodeA", "nodeA", "");
    EXPECT_EQ(HAUnbindRemote("bye"), -1);
    EXPECT_TRUE(sandbox::SyslogContains("No remote already"));
    EXPECT_EQ(sandbox::FakeCallCount(kNode), 0);
    EXPECT_EQ(sandbox::FakeCallCount(kCrm), 0);
    EXPECT_TRUE(sandbox::SyslogContains("crm remove constraint: 2"));
}

TEST_F(Crm, UnbindRemovesTheRemoteNode) {
    // The remote name carries shell words: they stay one argument each.
    const std::string remote = "nodeB;id>/tmp/pwned";
    Pair("nodeA", "nodeA", remote, "drbd_ip0=\"169.254.1.1\"\ndrbd_ip1=\"169.254.1.2\"\n");
    WriteNodeStatus("nodeA:ONLINE\n" + remote + ":OFFLINE\n");
    // Listed until the first pass has run, then gone.
    sandbox::InstallFake(kNode, {FakeAnswer(0), FakeAnswer(0, "1 nodeA member\n2 " + remote + " member\n"),
                                 FakeAnswer(0, "1 nodeA member\n")});
    EXPECT_EQ(HAUnbindRemote("text"), 0);
    auto node = Calls(kNode);
    // The fake hands out its answers by call order, not by argument, so one more or one less
    // crm_node call before the listings would shift them.
    ASSERT_EQ(node.size(), 6u);
    EXPECT_EQ(node[0], (Args{"--node", remote, "--mesg", "UNBIND  text"}));
    EXPECT_EQ(node[1], (Args{"--list"}));
    EXPECT_EQ(node[3], (Args{"-R", "33685161", "--force"}));
    auto crm = Calls(kCrm);
    ASSERT_EQ(crm.size(), 3u);
    EXPECT_EQ(crm[0], (Args{"-F", "node", "fence", remote}));
    EXPECT_EQ(Calls(kObjctl)[0], (Args{"-d", "runtime.totem.pg.mrp.srp.members.33685161"}));
    // A shell would have run the part after the semicolon and created this file.
    EXPECT_FALSE(sandbox::Exists("/tmp/pwned"));
}

TEST_F(Crm, SetLocationConstraintRetriesUntilFound) {
    Pair("nodeA", "nodeA", "nodeB");
    // cibadmin: create, query (absent) x2, then found.
    sandbox::InstallFake(kCib, {FakeAnswer(0), FakeAnswer(6), FakeAnswer(0), FakeAnswer(6), FakeAnswer(0),
                                FakeAnswer(0)});
    sandbox::ClearSleeps();
    // The first argument 1 adds the rule. The six answers form three rounds of create and query:
    // the query exits with 6 twice, so two waits of 3 seconds follow, and in the third round it
    // exits with 0 and ends the loop.
    EXPECT_EQ(HACrmSetLocationConstraint(1, HA_NODE_LOCAL, 0), 0);
    auto cib = Calls(kCib);
    ASSERT_EQ(cib.size(), 6u);
    EXPECT_EQ(cib[0], (Args{"--create", "-X",
                            "<configuration ><constraints ><rsc_location id=\"RULE_SYNC_DONE\" node=\"nodeA\" "
                            "rsc=\"DUMMY_START\" score=\"-INFINITY\"/></constraints></configuration>"}));
    EXPECT_EQ(cib[1], (Args{"-Ql", "--xpath", "//rsc_location[@id='RULE_SYNC_DONE']"}));
    // The rule is created again in each round, not only queried again.
    EXPECT_EQ(cib[4], cib[0]);
    EXPECT_EQ(sandbox::Sleeps(), (std::vector<std::string>{"sleep 3", "sleep 3"}));
    EXPECT_TRUE(sandbox::SyslogContains("Add constraint RULE_SYNC_DONE on node nodeA"));
}

TEST_F(Crm, RetryCheckTimesOut) {
    sandbox::InstallFake(kCib, {FakeAnswer(1)});
    sandbox::ClearSleeps();
    // Fails before any tool runs, so the ten calls counted below belong to the next call alone.
    EXPECT_EQ(HACrmSetLocationConstraint(1, HA_NODE_LOCAL, 0), -1);  // no host name
    Pair("nodeA", "nodeA", "nodeB");
    // The check is given up after five rounds of create and query, 10 calls with 4 sleeps between
    // them. The result is still 0; only the log tells of the timeout.
    EXPECT_EQ(HACrmSetLocationConstraint(1, HA_NODE_REMOTE, 6), 0);
    EXPECT_EQ(sandbox::FakeCallCount(kCib), 10);
    EXPECT_EQ(sandbox::Sleeps().size(), 4u);
    EXPECT_TRUE(sandbox::SyslogContains("check RULE_SB_nodeB timeout"));
}

TEST_F(Crm, RemoveConstraintNeedsNoHostExceptStandbyRule) {
    // The first answer is for the delete. The second, exit code 6 for the query, means that the
    // rule is gone and ends the removal.
    sandbox::InstallFake(kCib, {FakeAnswer(0), FakeAnswer(6)});
    EXPECT_EQ(HACrmSetLocationConstraint(0, HA_NODE_LOCAL, 3), 0);
    EXPECT_EQ(Calls(kCib)[0], (Args{"--delete", "--xpath", "//rsc_location[@id='RULE_SERV_FAIL']"}));
    // The name of rule 6 contains the host, and no pair is configured here, so the name can't be
    // built. Rule 3 has a fixed name and needs none.
    EXPECT_EQ(HACrmSetLocationConstraint(0, HA_NODE_LOCAL, 6), -1);
}

TEST_F(Crm, Queries) {
    Pair("nodeA", "nodeA", "nodeB");
    // Exit code 0 stands for "found" in each query. That makes the managed check return 0, because
    // it looks for is-managed=false.
    sandbox::InstallFake(kCib, {FakeAnswer(0)});
    EXPECT_EQ(HACrmHasFailCount(HA_NODE_LOCAL), 1);
    EXPECT_EQ(HACrmIsNodeExist(HA_NODE_REMOTE), 1);
    EXPECT_EQ(HACrmHasRuleConstraint(HA_NODE_REMOTE), 1);
    EXPECT_EQ(HACrmHasLocationConstraint(HA_NODE_LOCAL, 6), 1);
    EXPECT_EQ(HACrmIsResourceManaged("IP"), 0);
    EXPECT_EQ(HACrmIsIPUnmanaged(), 1);
    // Returns 0 on success, unlike the queries above, where 1 means yes.
    EXPECT_EQ(HACrmBumpAdminEpoch(), 0);
    auto cib = Calls(kCib);
    ASSERT_EQ(cib.size(), 7u);
    EXPECT_EQ(cib[0], (Args{"--query", "--local", "--xpath",
                            "//node_state[@id=\"nodeA\"]//nvpair[contains(@id,\"fail-count\")]"}));
    EXPECT_EQ(cib[1], (Args{"--query", "--local", "--xpath", "//node[@id=\"nodeB\"]"}));
    // One query covers the fixed rule names and the standby rule, whose name ends in the host,
    // limited to rules placed on that host.
    EXPECT_EQ(cib[2][3],
              "//rsc_location[(@id=\"RULE_SYNC_DONE\" or @id=\"RULE_CONF_SYNC_DONE\" or @id=\"RULE_SPACE_SYNC\" or "
              "@id=\"RULE_SERV_FAIL\" or @id=\"RULE_MEMSIZE\" or @id=\"RULE_PING_SERVER\" or "
              "@id=\"RULE_VER_MISMATCH\" or @id=\"RULE_TEMP\" or @id=\"RULE_SB_nodeB\") and (@node=\"nodeB\")]");
    EXPECT_EQ(cib[3], (Args{"--query", "--xpath", "//rsc_location[@id=\"RULE_SB_nodeA\" and @node=\"nodeA\"]"}));
    // The increment is plain text here; cibadmin itself evaluates admin_epoch++ when it applies
    // the change.
    EXPECT_EQ(cib[6], (Args{"--modify", "--xml-text", "<cib admin_epoch=\"admin_epoch++\"/>"}));

    // The remote node of a single-node cluster has no constraints to ask for.
    Pair("nodeA", "nodeA", "");
    WriteNodeStatus("nodeA:ONLINE\n");
    EXPECT_EQ(HACrmHasLocationConstraint(HA_NODE_REMOTE, 0), 0);
    // Still the seven calls from above: the answer 0 came without running cibadmin.
    EXPECT_EQ(sandbox::FakeCallCount(kCib), 7);
}

TEST_F(Crm, StandbyWaitsForTheMarkers) {
    Pair("nodeA", "nodeA", "nodeB");
    // DUMMY_START runs on nodeB for the first two rounds of checks.
    sandbox::InstallFake(kRes, {FakeAnswer(0, "resource DUMMY_START is running on: nodeB\n"),
                                FakeAnswer(0, "resource DUMMY_START is running on: nodeB\n"),
                                FakeAnswer(234)});
    sandbox::InstallFake(kCib, {FakeAnswer(1)});  // no fail counts
    sandbox::ClearSleeps();
    // Two rounds find DUMMY_START on nodeB and each is followed by a sleep; the third gets 234,
    // runs nowhere, and ends the wait.
    EXPECT_EQ(HACrmStandby(HA_NODE_REMOTE), 1);
    auto crm = Calls(kCrm);
    ASSERT_EQ(crm.size(), 3u);
    EXPECT_EQ(crm[0], (Args{"node", "standby", "nodeB"}));
    EXPECT_EQ(sandbox::Sleeps().size(), 2u);
}

TEST_F(Crm, CleanState) {
    sandbox::InstallFake(kCib, {FakeAnswer(1)});  // nothing found: all deletes done
    EXPECT_EQ(HACrmCleanState(), 0);
    auto crm = Calls(kCrm);
    ASSERT_EQ(crm.size(), 2u);
    // These are the constraints that the cluster shell leaves behind when a resource is moved by
    // hand; while they exist they keep influencing where DUMMY_START may run.
    EXPECT_EQ(crm[0], (Args{"configure", "delete", "cli-standby-DUMMY_START"}));
    EXPECT_EQ(crm[1], (Args{"configure", "delete", "cli-prefer-DUMMY_START"}));
    auto res = Calls(kRes);
    // The count fixes the number of parameter deletions; only the first and the last are compared
    // in full.
    ASSERT_EQ(res.size(), 5u);
    EXPECT_EQ(res[0], (Args{"--resource", "INFO_SET", "--delete-parameter", "target-role", "--meta"}));
    EXPECT_EQ(res[4], (Args{"--resource", "DRBD", "--delete-parameter", "is-managed", "--meta"}));
}

TEST_F(Crm, WaitNodeOnlineGivesUpAfterFourRetries) {
    Pair("nodeA", "nodeA", "nodeB");
    WriteNodeStatus("nodeA:ONLINE\nnodeB:OFFLINE\n");
    sandbox::ClearSleeps();
    // Nothing changes the status file, so nodeB stays offline. One clearstate is followed by the
    // first online command and four retries, six crm calls with a sleep before each retry. The
    // result is 1 even so; only the log shows the timeout.
    EXPECT_EQ(HACrmWaitNodeOnline(HA_NODE_REMOTE), 1);
    auto crm = Calls(kCrm);
    ASSERT_EQ(crm.size(), 6u);
    EXPECT_EQ(crm[0], (Args{"-F", "node", "clearstate", "nodeB"}));
    for (size_t i = 1; i < crm.size(); ++i) EXPECT_EQ(crm[i], (Args{"node", "online", "nodeB"}));
    EXPECT_EQ(sandbox::Sleeps().size(), 4u);
    EXPECT_TRUE(sandbox::SyslogContains("node online timeout: 6"));
}

TEST_F(Crm, WaitNodeOnlineEndsWhenTheNodeStaysOnline) {
    Pair("nodeA", "nodeA", "nodeB");
    WriteNodeStatus("nodeA:ONLINE\nnodeB:OFFLINE\n");
    // The second call (node online) brings the node up.
    sandbox::InstallFake(kCrm, {FakeAnswer(0), FakeAnswer(0).WithFile(hacluster::kNodeStatus,
                                                                       "nodeA:ONLINE\nnodeB:ONLINE\n")});
    sandbox::ClearSleeps();
    EXPECT_EQ(HACrmWaitNodeOnline(HA_NODE_REMOTE), 1);
    EXPECT_EQ(sandbox::FakeCallCount(kCrm), 2);
    // The single wait of 10 seconds gives the node time to settle before its status is accepted.
    EXPECT_EQ(sandbox::Sleeps(), (std::vector<std::string>{"sleep 10"}));

    // Already online, or not in a cluster: nothing to do.
    EXPECT_EQ(HACrmWaitNodeOnline(HA_NODE_REMOTE), 1);
    // The status file still says ONLINE, so the count stays at the two calls made before.
    EXPECT_EQ(sandbox::FakeCallCount(kCrm), 2);
}

TEST_F(Crm, IpAgentRestoresOcfRoot) {
    // A value set beforehand shows that the old one is put back; RestartIPStopFailure covers the
    // case where the variable was not set and must be removed again.
    ASSERT_EQ(::setenv("OCF_ROOT", "/caller", 1), 0);
    // Argument 0 starts the address, and the result is 1 when the agent exits with 0.
    EXPECT_EQ(HACrmRunIPAgent(0), 1);
    auto agent = sandbox::FakeCalls(kAgent);
    ASSERT_EQ(agent.size(), 1u);
    EXPECT_EQ(agent[0].Args(), (Args{"start"}));
    EXPECT_EQ(agent[0].Env("OCF_ROOT"), "/var/packages/Fenwaro/target/lib/ocf");
    EXPECT_EQ(agent[0].cwd, "/");
    EXPECT_STREQ(std::getenv("OCF_ROOT"), "/caller");
    ::unsetenv("OCF_ROOT");
}

TEST_F(Crm, CheckAllEnd) {
    Pair("nodeA", "nodeA", "nodeB", "ha_hostname=\"c\"\n");
    // DUMMY_END running on a node is what marks the end of the start sequence, so this location
    // alone gives 1.
    sandbox::InstallFake(kRes, {FakeAnswer(0, "resource DUMMY_END is running on: nodeA\n")});
    EXPECT_EQ(HACrmCheckAllEnd(), 1);

    // Nothing ends, and the local node has failed operations.
    sandbox::InstallFake(kRes, {FakeAnswer(234)});
    // Exit code 0 makes the fail-count query match, which turns the missing end marker into a
    // logged failure of the local node.
    sandbox::InstallFake(kCib, {FakeAnswer(0)});
    EXPECT_EQ(HACrmCheckAllEnd(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Local has failed operation"));
}

}  // namespace

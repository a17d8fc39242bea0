// Node-status bits, node status per node type, sync-log paths, marker check.
#include <cstring>
#include <string>

#include "cluster_fixture.hpp"

namespace {

using hacluster::ClusterTest;

// Writes node-status files, host names and configuration into the sandbox and checks what the
// library makes of them. The results build on each other: the words after a node's colon become a
// bit mask, the mask becomes one status number, and that status decides whether the dummy-resource
// check runs crm_resource. Node types reach a host name through the names given to Pair, so those
// names must match the ones in the status file. The second fixture starts with both nodes ONLINE
// and replaces the tool by a script.
class NodeStatus : public ClusterTest {};

TEST_F(NodeStatus, CrmBitsLastLineWinsAndWordsAreCaseSensitive) {
    WriteNodeStatus("nodeA:OFFLINE\n"
               "nodeB:ONLINE UNCLEAN\n"
               "no colon here ONLINE\n"
               "nodeA:ONLINE\n"
               "nodeC:online offline\n"
               "nodeD :ONLINE\n"
               "nodeE:ONLINE:PENDING STANDBY\n");
    // The later nodeA line replaces the earlier one, so OFFLINE leaves no bit behind and ONLINE's
    // 4 stands alone.
    EXPECT_EQ(HAGetNodeCrmStatus("nodeA"), 4);
    // ONLINE gives 4 and UNCLEAN adds 2.
    EXPECT_EQ(HAGetNodeCrmStatus("nodeB"), 6);
    EXPECT_EQ(HAGetNodeCrmStatus("nodeC"), 0);
    EXPECT_EQ(HAGetNodeCrmStatus("nodeD"), 0);  // the blank is part of the name
    EXPECT_EQ(HAGetNodeCrmStatus("nodeD "), 4);
    // The name ends at the first colon, and the second colon separates words as a blank does: 4
    // for ONLINE, 64 and 16 for the other two.
    EXPECT_EQ(HAGetNodeCrmStatus("nodeE"), 4 + 64 + 16);
    EXPECT_EQ(HAGetNodeCrmStatus("absent"), 0);
    EXPECT_EQ(HAGetNodeCrmStatus(nullptr), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Invalid argument"));
}

TEST_F(NodeStatus, MissingFileGivesNoBits) {
    // The return value is the same 0 as for an unlisted node; the log record tells the two apart.
    EXPECT_EQ(HAGetNodeCrmStatus("nodeA"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to open /tmp/ha/ha_node_status: No such file or directory"));
}

TEST_F(NodeStatus, BitsMapToStatus) {
    Cluster();
    Pair("nodeA", "nodeA", "nodeB");
    // The numbers index the table in the Names test. UNCLEAN turns ONLINE (3) into warning_online
    // (4) but leaves OFFLINE at 6, ONFAIL gives error (7) with either word, and STANDBY without
    // ONLINE or OFFLINE stays unknown (0).
    const struct {
        const char *words;
        int status;
    } kCases[] = {
        {"ONLINE", 3},          {"ONLINE UNCLEAN", 4},  {"OFFLINE UNCLEAN", 6}, {"OFFLINE", 6},
        {"OFFLINE STANDBY", 5}, {"ONLINE OFFLINE", 5},  {"STANDBY", 0},         {"ONLINE ONFAIL", 7},
        {"OFFLINE ONFAIL", 7},  {"ONLINE PENDING", 4},  {"", 0},
    };
    for (const auto &c : kCases) {
        // nodeB stays ONLINE in each round, so the remote status must remain 3 whatever nodeA's
        // words are.
        WriteNodeStatus(std::string("nodeA:") + c.words + "\nnodeB:ONLINE\n");
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_LOCAL), c.status) << c.words;
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_HOST0), c.status) << c.words;
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_REMOTE), 3) << c.words;
    }
    // 0x24 is 36: ONLINE's 4 plus 32, a bit that UNCLEAN, PENDING and STANDBY do not use. The log
    // is not cleared between rounds, so one matching round is enough.
    EXPECT_TRUE(sandbox::SyslogContains("node:1. crmst:0x24"));
}

TEST_F(NodeStatus, LocalAndRemoteFollowTheOwnHostName) {
    Cluster();
    // This machine is the second host, so local means nodeB (ONLINE, 3) and remote means nodeA
    // (OFFLINE, 6), while HOST1 names nodeB regardless of who asks.
    Pair("nodeB", "nodeA", "nodeB");
    WriteNodeStatus("nodeA:OFFLINE\nnodeB:ONLINE\n");
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_LOCAL), 3);
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_REMOTE), 6);
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_HOST1), 3);
    // A name file that ends its line names the same node.
    for (const char *own : {"nodeA\n", "nodeA\r\n"}) {
        Pair(own, "nodeA", "nodeB");
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_LOCAL), 6) << own;
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_REMOTE), 3) << own;
    }

    // An own name that matches neither host leaves local and remote undefined, and both give 0.
    // The fixed host slots do not depend on the own name, so HOST0 still gives nodeA's 6.
    Pair("stranger", "nodeA", "nodeB");
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_LOCAL), 0);
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_REMOTE), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to check node 2"));
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_HOST0), 6);
    EXPECT_EQ(HAGetNodeStatus(0), 0);
    EXPECT_EQ(HAGetNodeStatus(5), 0);

    // An unconfigured peer reads as "none".
    Pair("nodeA", "nodeA", "");
    // The status file still lists nodeB as ONLINE; the empty host name alone makes this 2.
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_REMOTE), 2);
    EXPECT_EQ(HAGetNodeStatus(HA_NODE_HOST1), 2);
}

TEST_F(NodeStatus, WithoutHaOrDaemons) {
    Pair("nodeA", "nodeA", "nodeB");
    WriteNodeStatus("nodeA:ONLINE\nnodeB:ONLINE\n");
    // The first round has HA off, the second has HA on with only corosync up. Both must ignore the
    // ONLINE words in the file: the own node is standalone (1) and the peer none (2), by node type
    // or by host slot.
    for (bool ha : {false, true}) {
        if (ha) {
            HaRunning();
            Daemons(true, false);
        }
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_LOCAL), 1);
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_HOST0), 1);
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_REMOTE), 2);
        EXPECT_EQ(HAGetNodeStatus(HA_NODE_HOST1), 2);
    }
}

TEST_F(NodeStatus, Names) {
    const char *kNames[] = {"unknown", "standalone",      "none",    "online",
                            "warning_online", "warning_offline", "offline", "error"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(HANodeStatusName(i), kNames[i]);
    // Values outside the table, negative ones included, fall back to the name of status 0.
    EXPECT_STREQ(HANodeStatusName(9), "unknown");
    EXPECT_STREQ(HANodeStatusName(-1), "unknown");
}

TEST_F(NodeStatus, NodeHostname) {
    Pair("nodeA", "nodeA", "nodeB", "ha_hostname=\"cl\"\n");
    char buf[64];
    // Success is 1 here, not 0; a type without a node and an empty host name both give 0.
    EXPECT_EQ(HAGetNodeHostname(HA_NODE_HOST1, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "nodeB");
    EXPECT_EQ(HAGetNodeHostname(0, buf, sizeof(buf)), 0);
    Pair("nodeA", "nodeA", "");
    EXPECT_EQ(HAGetNodeHostname(HA_NODE_HOST1, buf, sizeof(buf)), 0);
}

TEST_F(NodeStatus, SyncLogPath) {
    char buf[128];
    // This call has to come before Cluster(), while HA is still off.
    EXPECT_EQ(HAGetSyncLogPath(HA_NODE_REMOTE, 1, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("HA is not running"));
    Cluster();
    Pair("nodeA", "nodeA", "nodeB");
    ASSERT_EQ(HAGetSyncLogPath(HA_NODE_REMOTE, 1, buf, sizeof(buf)), 0);
    // The second argument picks the file prefix, 1 for qvellogset and 0 for qvelha; the node's
    // host slot picks the suffix, left for HOST0 and right for HOST1.
    EXPECT_STREQ(buf, "/var/lib/ha/sync/qvellogset_right.log");
    ASSERT_EQ(HAGetSyncLogPath(HA_NODE_LOCAL, 0, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/var/lib/ha/sync/qvelha_left.log");
    ASSERT_EQ(HAGetSyncLogPath(HA_NODE_HOST1, 0, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/var/lib/ha/sync/qvelha_right.log");
    // The path needs 38 bytes with its terminator, so 20 must fail instead of returning a cut-off
    // name.
    EXPECT_EQ(HAGetSyncLogPath(HA_NODE_REMOTE, 1, buf, 20), -1);
    EXPECT_EQ(HAGetSyncLogPath(HA_NODE_LOCAL, 2, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get log prefix"));
    EXPECT_EQ(HAGetSyncLogPath(0, 0, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Unknown node type"));
    EXPECT_EQ(HAGetSyncLogPath(7, 0, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Unknown node type: 7"));
    Pair("stranger", "nodeA", "nodeB");
    // The side cannot be chosen when the own name is neither host, even though the prefix number
    // is valid.
    EXPECT_EQ(HAGetSyncLogPath(HA_NODE_LOCAL, 0, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Unknown node type: 0"));
}

class DummyResources : public ClusterTest {
protected:
    void SetUp() override {
        ClusterTest::SetUp();
        Cluster();
        Pair("nodeA", "nodeA", "nodeB");
        WriteNodeStatus("nodeA:ONLINE\nnodeB:ONLINE\n");
    }
    // crm_resource --resource R --locate: R runs on nodeA when listed.
    void Running(const std::string &resources) {
        // The script compares its second argument, the resource name, with each listed word and
        // prints a location line on a match. It exits with 0 either way, so a resource that is not
        // running shows up as missing output, not as a failed command.
        sandbox::InstallFake(Tool("/usr/bin/crm_resource"),
                             {sandbox::FakeAnswer(0).WithScript("for r in " + resources +
                                                                "; do [ \"$2\" = \"$r\" ] && echo \"resource $r is "
                                                                "running on: nodeA \"; done; exit 0")});
    }
};

TEST_F(DummyResources, Progress) {
    // The fourth row differs from the third only by CHECKPOINT_LAST, and that alone changes the
    // result from 2 to 3, the same value as when no known resource runs.
    const struct {
        const char *running;
        int progress;
    } kCases[] = {
        {"DUMMY_END", 1},
        {"DUMMY_START", 4},
        {"CONF_SYNC INFO_SET CHECKPOINT_LAST DRBD", 2},
        {"CONF_SYNC INFO_SET DRBD", 3},
        {"NONE", 3},
    };
    for (const auto &c : kCases) {
        Running(c.running);
        EXPECT_EQ(HACheckNodeDummyResources(HA_NODE_LOCAL), c.progress) << c.running;
        EXPECT_EQ(HACheckLocalDummyResources(), c.progress) << c.running;
    }
    // The peer's name is asked for on nodeB: nothing runs there.
    EXPECT_EQ(HACheckNodeDummyResources(HA_NODE_REMOTE), 3);
}

TEST_F(DummyResources, NoAnswerWithoutAsking) {
    Running("DUMMY_END");
    // HOST0 is nodeA, just as LOCAL is, yet the check accepts only the relative node types and
    // gives 0.
    EXPECT_EQ(HACheckNodeDummyResources(HA_NODE_HOST0), 0);
    // UNCLEAN makes the node's status 4 instead of 3, which is enough to stop the check before the
    // tool is run.
    WriteNodeStatus("nodeA:ONLINE UNCLEAN\n");
    EXPECT_EQ(HACheckNodeDummyResources(HA_NODE_LOCAL), 0);
    EXPECT_EQ(sandbox::FakeCallCount(Tool("/usr/bin/crm_resource")), 0);
}

TEST_F(DummyResources, SafeModeAnswersFive) {
    Running("DUMMY_END");
    sandbox::WriteFile("/var/lib/ha/ha.safemode.info", "1\n");
    // The safe-mode file takes precedence over the scripted DUMMY_END, which would otherwise give
    // 1, but not over the node type check, so HOST0 still gives 0.
    EXPECT_EQ(HACheckNodeDummyResources(HA_NODE_LOCAL), 5);
    EXPECT_EQ(HACheckNodeDummyResources(HA_NODE_HOST0), 0);
    EXPECT_EQ(sandbox::FakeCallCount(Tool("/usr/bin/crm_resource")), 0);
}

}  // namespace

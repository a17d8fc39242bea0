// Passive-server query and the per-interface setter, over the cluster state
// files and faked cluster tools.
#include <unistd.h>

#include <string>

#include "store_fixture.hpp"

namespace {
using hastore::StoreTest;

// Drives the passive-server query and the interface setter from files placed in the sandbox, with
// fake programs standing at the paths of the two cluster tools. Both calls return -1 until
// HaRunning() has been called. The query combines the host names in the configuration with the
// node status file, while the setter writes the configuration and then has the address agent stop
// and start.
constexpr const char *kIpAgent = "/var/packages/Fenwaro/target/lib/ocf/resource.d/quarvell/IPaddr2";
constexpr const char *kCrmResource = "/var/packages/Fenwaro/target/usr/bin/crm_resource";

class ClusterQueries : public StoreTest {
protected:
    // Both cluster daemons "alive": their pid files name this process.
    static void DaemonsAlive() {
        // The running test is a process that surely exists, so its own pid passes for a live
        // daemon.
        const std::string pid = std::to_string(getpid()) + "\n";
        sandbox::WriteFile("/var/run/corosync.pid", pid);
        sandbox::WriteFile("/var/run/pacemaker.pid", pid);
    }
};

TEST_F(ClusterQueries, PassiveServerByClusterState) {
    EXPECT_EQ(HAIsPassiveServerPresent(), -1);  // HA off: no cluster
    HaRunning();
    DaemonsAlive();
    sandbox::MakeDirs("/tmp/ha");
    // Makes this node alpha, which is host0 in each row, so beta is the passive side.
    sandbox::WriteFile(hastore::kOrigHostTmp, "alpha");
    struct Case {
        const char *conf;
        const char *status;
        int result;
    } cases[] = {
        {"host0=\"alpha\"\nhost1=\"beta\"\n", "alpha: ONLINE\nbeta: ONLINE\n", 1},
        {"host0=\"alpha\"\nhost1=\"beta\"\n", "alpha: ONLINE\nbeta: OFFLINE\n", 1},  // state 2
        {"host0=\"alpha\"\nhost1=\"\"\n", "alpha: ONLINE\n", 0},                       // state 5
        {"host0=\"alpha\"\nhost1=\"beta\"\n", "alpha: ONLINE\nbeta: ONFAIL\n", -1},    // state 3
    };
    // An OFFLINE peer still counts as present, an empty host1 gives 0, and ONFAIL gives -1 instead
    // of either answer.
    for (const auto &c : cases) {
        Conf(c.conf);
        // Values cached in the previous row would otherwise hide the new host1.
        sandbox::RemoveAll(hastore::kCache);
        sandbox::WriteFile("/tmp/ha/ha_node_status", c.status);
        EXPECT_EQ(HAIsPassiveServerPresent(), c.result) << c.status;
    }
}

TEST_F(ClusterQueries, SetInterfaceConfOfABondAndRestartOfTheAddress) {
    Conf("ha_bond_if1=\"bond1\"\nha_bond_ip1=\"10.0.0.9\"\n");
    EXPECT_EQ(HASetInterfaceConf("bond1", "10.0.0.1", "255.0.0.0", 0), -1);  // HA off
    EXPECT_TRUE(sandbox::SyslogContains("ha not runnign"));
    HaRunning();
    sandbox::MakeDirs("/tmp/ha");
    sandbox::InstallFake(kIpAgent);
    sandbox::InstallFake(kCrmResource);

    ASSERT_EQ(HASetInterfaceConf("bond1", "10.0.0.1", "255.0.0.0", 0), 0);
    EXPECT_EQ(ReadConf(), "ha_bond_if1=\"bond1\"\nha_bond_ip1=\"10.0.0.9\"\nha_bond_if_enabled1=\"false\"\n");
    auto calls = sandbox::FakeCalls(kIpAgent);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args(), std::vector<std::string>{"stop"});
    EXPECT_EQ(calls[1].Args(), std::vector<std::string>{"start"});

    // A plain interface has all four values stored, under keys ending in the index taken from its
    // name, here 2.
    ASSERT_EQ(HASetInterfaceConf("eth2", "10.0.2.1", "255.255.0.0", 1), 0);
    std::string conf = ReadConf();
    EXPECT_NE(conf.find("ha_if2=\"eth2\"\nha_ip2=\"10.0.2.1\"\nha_netmask2=\"255.255.0.0\"\nha_if_enabled2=\"true\"\n"),
              std::string::npos)
        << conf;

    EXPECT_EQ(HASetInterfaceConf("wlan0", "1", "2", 1), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to parse interface wlan0"));

    // The agent now answers 1, and that failure must reach the caller as -1.
    sandbox::InstallFake(kIpAgent, {sandbox::FakeAnswer(1)});
    EXPECT_EQ(HASetInterfaceConf("eth2", "10.0.2.1", "255.255.0.0", 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to restart ip."));
}

}  // namespace

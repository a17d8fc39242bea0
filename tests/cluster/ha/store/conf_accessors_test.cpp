// Named accessors, per-interface settings and the pair's serial number.
#include <cstring>

#include "store_fixture.hpp"

namespace {
using hastore::StoreTest;

// Reads settings through accessors that each pick a key from an interface name, an index or a
// flag. Some of them answer only while HA runs, so several tests make the same call before and
// after HaRunning(). The serial number tests cover a second source, the kernel entry, which is
// used when the configuration has no value. Values read once stay in the run-time cache, so a test
// that takes keys away must remove that cache too.
class Accessors : public StoreTest {};

TEST_F(Accessors, InterfaceAddressOfBondAndPlainInterfaces) {
    // The same index 1 exists in both key families, so a mix-up of eth1 and bond1 would show in
    // the values.
    Conf("ha_ip1=\"10.0.0.1\"\nha_netmask1=\"255.0.0.0\"\nha_if_enabled1=\"true\"\n"
         "ha_bond_ip1=\"10.9.0.1\"\nha_bond_netmask1=\"255.255.0.0\"\nha_bond_if_enabled1=\"TRUE\"\n");
    char addr[20], mask[20];
    int enabled = -1;
    EXPECT_EQ(HAGetInterfaceAddress("eth1", addr, sizeof(addr), mask, sizeof(mask), &enabled), -1);  // HA off
    HaRunning();
    ASSERT_EQ(HAGetInterfaceAddress("eth1", addr, sizeof(addr), mask, sizeof(mask), &enabled), 0);
    EXPECT_STREQ(addr, "10.0.0.1");
    EXPECT_STREQ(mask, "255.0.0.0");
    EXPECT_EQ(enabled, 1);
    ASSERT_EQ(HAGetInterfaceAddress("bond1", addr, sizeof(addr), mask, sizeof(mask), &enabled), 0);
    EXPECT_STREQ(addr, "10.9.0.1");
    EXPECT_STREQ(mask, "255.255.0.0");
    EXPECT_EQ(enabled, 0);  // only "true" exactly
    EXPECT_EQ(HAGetInterfaceAddress("wlan0", addr, sizeof(addr), mask, sizeof(mask), &enabled), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to parse interface wlan0"));
    // The name parses, but there is no ha_ip2 key, so this fails later than wlan0 does and logs a
    // different message.
    EXPECT_EQ(HAGetInterfaceAddress("eth2", addr, sizeof(addr), mask, sizeof(mask), &enabled), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get ip from conf. [eth2] 2."));
    // A size of zero is refused even though the address itself is available.
    EXPECT_EQ(HAGetInterfaceAddress("eth1", addr, 0, mask, sizeof(mask), &enabled), -1);

    char buf[32];
    // An ovs_ bond shares the keys of the plain bond: ovs_bond1 with selector 2 reads
    // ha_bond_netmask1.
    ASSERT_EQ(HAGetInterfaceConf(2, "ovs_bond1", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "255.255.0.0");
    // Selector 4 is refused although eth1 has settings.
    EXPECT_EQ(HAGetInterfaceConf(4, "eth1", buf, sizeof(buf)), -1);
}

TEST_F(Accessors, SingleValues) {
    Conf("drbd_if=\"eth3\"\nha_if_main=\"bond0\"\nha_hostname=\"pair\"\n");
    char buf[64];
    ASSERT_EQ(HAGetHeartbeatInterface(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "eth3");
    ASSERT_EQ(HAConfGetClusterHostname(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "pair");
    // The main interface needs HA to be running, while the heartbeat interface and cluster host
    // name above were read without it.
    EXPECT_EQ(HAGetMainInterface(buf, sizeof(buf)), -1);  // HA off
    HaRunning();
    ASSERT_EQ(HAGetMainInterface(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "bond0");
    ASSERT_EQ(HAConfSetClusterHostname("pair2"), 0);
    // The old name was cached by the earlier read, so getting pair2 shows that the setter
    // refreshed the cache as well.
    ASSERT_EQ(HAConfGetClusterHostname(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "pair2");
    EXPECT_EQ(HAConfSetClusterHostname(nullptr), -1);
    EXPECT_EQ(HAGetHeartbeatInterface(buf, 0), -1);

    Conf("other=\"1\"\n");
    // Without this the heartbeat interface would still be answered as eth3 from the cache.
    sandbox::RemoveAll(hastore::kCache);
    EXPECT_EQ(HAGetHeartbeatInterface(buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get heartbeat interface."));
}

TEST_F(Accessors, HostnameFromTheConfWhileHaRuns) {
    HaRunning();
    Conf("host0=\"alpha\"\nhost1=\"beta\"\n");
    // This node is host1, so a last argument of 1 must give beta, its own name, and 0 must give
    // alpha, the other node's.
    sandbox::WriteFile(hastore::kOrigHostTmp, "beta");
    char buf[64];
    ASSERT_EQ(HAGetHostname(buf, sizeof(buf), 1), 0);
    EXPECT_STREQ(buf, "beta");
    ASSERT_EQ(HAGetHostname(buf, sizeof(buf), 0), 0);
    EXPECT_STREQ(buf, "alpha");
    // 63 bytes are refused although "beta" would fit; the limit concerns the buffer, not the name
    // in it.
    EXPECT_EQ(HAGetHostname(buf, 63, 1), -1);
}

TEST_F(Accessors, OriginalMacFromTheConfOrTheInterface) {
    Conf("ha_mac_3=\"00:11:22:33:44:55\"\n");
    char buf[18];
    // HA off: the bridge port is asked, and there is none here.
    EXPECT_EQ(HAGetOriginalMac(3, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("[HA-INFO]"));
    EXPECT_TRUE(sandbox::SyslogContains("HA is not running"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get original mac: ovs_eth3."));
    HaRunning();
    // Once HA runs, index 3 is looked up as ha_mac_3 and no interface is needed.
    ASSERT_EQ(HAGetOriginalMac(3, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "00:11:22:33:44:55");
    EXPECT_EQ(HAGetOriginalMac(3, buf, 0), -1);
}

class SerialNumber : public StoreTest {};

TEST_F(SerialNumber, FromTheConfCutToTheSize) {
    Conf("ha_sn=\"ABCDEFGHIJ\"\nha_sn_custom=\"CUST\"\n");
    // The kernel entry holds a different serial, so the results below show that the configuration
    // goes first.
    sandbox::SetKernelEntry("qvel_serial", "KERNEL0001\n");
    char buf[8];
    ASSERT_EQ(HAGetSN(0, buf, sizeof(buf)), 0);
    // Size 8 leaves room for seven characters and the terminator, so ABCDEFGHIJ is cut after G.
    EXPECT_STREQ(buf, "ABCDEFG");
    // A first argument of 1 selects the custom serial, ha_sn_custom.
    ASSERT_EQ(HAGetSN(1, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "CUST");
}

TEST_F(SerialNumber, FallsBackToTheKernelEntry) {
    struct Case {
        const char *entry;
        int size;
        const char *expect;
        bool badParameters;
    } cases[] = {
        {"abc\n", 8, "abc", false},
        {"KERNEL0001", 8, "", true},  // does not fit: empty, yet 0
        {"KERNEL0001", 11, "KERNEL0001", false},
    };
    // The fallback does not cut as the configuration path does: the ten characters of KERNEL0001
    // need size 11, and with size 8 the result is empty. The line end of "abc" is dropped.
    for (const auto &c : cases) {
        sandbox::SetKernelEntry("qvel_serial", c.entry);
        // Clears the error left by the previous row, since the check below tells the rows apart by
        // it.
        QLIBCErrSetEx(ERR_SUCCESS, "", 0);
        char buf[64];
        std::memset(buf, 'X', sizeof(buf));
        ASSERT_EQ(HAGetSN(0, buf, c.size), 0) << c.entry;
        EXPECT_STREQ(buf, c.expect) << c.entry;
        EXPECT_EQ(QLIBCErrGet() == ERR_BAD_PARAMETERS, c.badParameters) << c.entry;
    }
    sandbox::SetKernelEntry("qvel_custom_serial", std::string(40, 'c'));
    char buf[64];
    ASSERT_EQ(HAGetSN(1, buf, sizeof(buf)), 0);
    // The custom kernel serial stops at 35 characters, even with 40 available and a buffer of 64.
    EXPECT_EQ(std::string(buf), std::string(35, 'c'));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get HA serial number from conf."));
}

TEST_F(SerialNumber, Failures) {
    char buf[16];
    EXPECT_EQ(HAGetSN(0, nullptr, 8), -1);
    EXPECT_EQ(HAGetSN(0, buf, 0), -1);
    // With neither a configuration value nor a kernel entry left, the call finally reports -1.
    sandbox::RemoveAll("/proc/sys/kernel/qvel_serial");
    EXPECT_EQ(HAGetSN(0, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("[HA-ERROR] ha_get_sn.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get serial number"));
}

}  // namespace

// Network-interface information of the controller pair, from the status
// file and the configuration's monitored list.
#include <string>

#include <gtest/gtest.h>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "support/sandbox.hpp"

namespace {
// Tests how comma-separated status lists and the configured monitored list become port, bond and
// name records. Setup writes the lists from a Pair, DCHAGetConfIfInfo fills the fixture's info,
// and the tests read it slot by slot. Port slot 0 is the heartbeat link, so ethN is found in slot
// N + 1, while a bond is found under its own number. The last two tests call the name parsers
// directly and need no status.
constexpr char kConf[] = "/usr/qvel/etc/qveldcha/ha.conf";

// One controller's lists as raw text. Commas separate entries and colons join a bond to its
// members, as in "bond0:eth0:eth1". An absent monitored list still produces a configuration file,
// but an empty one.
struct Pair {
    std::string names, statics, local, remote, monitored;  // "-": key absent
};

class DchaNetIf : public ::testing::Test {
protected:
    // The directory is removed first so that a "-" key is really absent and not left over from an
    // earlier call in the same test. The log is cleared last, so messages caused by the
    // preparation are not counted.
    void Setup(int role, const Pair &p) {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::RemoveAll(DCHA_DIR);
        fake_dcha::Prepare({.localRole = role});
        auto put = [](const char *key, const std::string &v) {
            if (v != "-") fake_dcha::WriteStatus(key, v);
        };
        put("local_host_ifname", p.names);
        put("local_if_has_static_ip", p.statics);
        put("local_host_if_speed", p.local);
        put("remote_host_if_speed", p.remote);
        sandbox::MakeDirs("/usr/qvel/etc/qveldcha");
        sandbox::WriteFile(kConf, p.monitored == "-" ? "" : "monitor_if=\"" + p.monitored + "\"\n");
        sandbox::ClearSyslog();
    }
    DCHA_CONF_IF_INFO info {};
};

TEST_F(DchaNetIf, PortsOnAnActiveController) {
    // The first entry of the speed and monitored lists belongs to the heartbeat link. For the
    // local speeds "1000,1000,100", that gives 1000 to the heartbeat, 1000 to eth0 and 100 to
    // eth1. The static list has no heartbeat entry and starts with eth0.
    Setup(1, {"eth0,eth1", "yes,no", "1000,1000,100", "1000,1000,1000", "yes,yes,no"});
    ASSERT_EQ(DCHAGetConfIfInfo(&info), 0);
    const DCHA_IF_PORT &hb = info.ports[0], &e0 = info.ports[1], &e1 = info.ports[2];
    EXPECT_EQ(hb.number, 0);
    EXPECT_EQ(hb.bond, -1);
    EXPECT_EQ(hb.localSpeed, 1000);
    EXPECT_EQ(hb.remoteSpeed, 1000);
    EXPECT_EQ(hb.monitored, 1);
    EXPECT_EQ(e0.number, 1);
    EXPECT_EQ(e0.present, 1);
    EXPECT_EQ(e0.monitored, 1);
    EXPECT_EQ(e0.staticIp, 1);
    EXPECT_EQ(e0.bond, -1);
    EXPECT_EQ(e0.localSpeed, 1000);
    EXPECT_EQ(e0.remoteSpeed, 1000);
    EXPECT_EQ(e1.monitored, 0);
    EXPECT_EQ(e1.staticIp, 0);
    EXPECT_EQ(e1.localSpeed, 100);
    EXPECT_EQ(e1.remoteSpeed, 1000);
    // Unused slots must be marked with -1, since 0 is a valid number. The fixture's info starts
    // zeroed, so the library has to write these slots itself.
    EXPECT_EQ(info.ports[3].number, -1);
    EXPECT_EQ(info.ports[3].localSpeed, -1);
    EXPECT_EQ(info.portCount, 3);
    EXPECT_EQ(info.bondCount, 0);
    EXPECT_EQ(info.nameCount, 2);
    EXPECT_STREQ(info.names[0].szName, "eth0");
    // For a plain interface the name's number is its port slot, so eth0 gives 1. For a bond it is
    // the bond's own number.
    EXPECT_EQ(info.names[0].number, 1);
    EXPECT_EQ(info.names[0].monitored, 1);
    EXPECT_EQ(info.names[1].monitored, 0);
    EXPECT_EQ(info.names[2].number, -1);
    EXPECT_EQ(info.bonds[0].number, -1);
    EXPECT_EQ(info.bonds[0].members, -1);
    EXPECT_EQ(DCHAIsHeartbeatLinkNormal(), TRUE);
}

TEST_F(DchaNetIf, BondJoinsItsMembers) {
    // The local speeds follow the name list: after the heartbeat's 10, the single entry
    // "x:1000:100" serves the bond, with x in the bond's place and then eth0 and eth1. The remote
    // and monitored lists are flat, with one entry per port.
    Setup(1, {"bond0:eth0:eth1", "yes", "10,x:1000:100", "10,1000,-1", "no,no,yes"});
    ASSERT_EQ(DCHAGetConfIfInfo(&info), 0);
    const DCHA_IF_BOND &b = info.bonds[0];
    EXPECT_EQ(b.number, 0);
    EXPECT_EQ(b.members, 2);
    EXPECT_EQ(b.lowestLocalSpeed, 100);
    EXPECT_EQ(b.lowestRemoteSpeed, 1000);  // the unknown -1 does not count
    // One monitored member is enough: eth0 is "no" and eth1 is "yes", and the bond counts as
    // monitored.
    EXPECT_EQ(b.monitored, 1);
    EXPECT_EQ(b.staticIp, 1);
    EXPECT_EQ(info.ports[1].bond, 0);
    EXPECT_EQ(info.ports[2].bond, 0);
    EXPECT_EQ(info.ports[1].localSpeed, 1000);
    EXPECT_EQ(info.ports[2].localSpeed, 100);
    EXPECT_EQ(info.ports[1].monitored, 0);
    EXPECT_EQ(info.ports[2].monitored, 1);
    EXPECT_EQ(info.names[0].isBond, 1);
    EXPECT_EQ(info.names[0].number, 0);
    EXPECT_EQ(info.names[0].monitored, 1);
    EXPECT_STREQ(info.names[0].szName, "bond0");
    EXPECT_EQ(info.bondCount, 1);
    // The heartbeat and both members count as ports, although the name list has just one entry.
    EXPECT_EQ(info.portCount, 3);
    EXPECT_EQ(info.nameCount, 1);
}

TEST_F(DchaNetIf, JuniorDoesNotReadTheMonitoredList) {
    // With role 4 the absent monitored list is no error, whereas role 1 is refused for it in
    // Refusals. The ovs_ prefix is skipped when the number is read but kept in the stored name.
    Setup(4, {"eth0,ovs_eth1", "no,yes", "-", "-", "-"});
    ASSERT_EQ(DCHAGetConfIfInfo(&info), 0);
    for (const DCHA_IF_PORT &p : info.ports) EXPECT_EQ(p.monitored, 0);
    EXPECT_EQ(info.ports[2].staticIp, 1);
    EXPECT_STREQ(info.names[1].szName, "ovs_eth1");
    EXPECT_EQ(info.ports[0].localSpeed, -1);
    EXPECT_EQ(info.ports[1].localSpeed, -1);
    EXPECT_EQ(DCHAIsHeartbeatLinkNormal(), FALSE);
}

TEST_F(DchaNetIf, MissingHeartbeatSpeedIsNotNormal) {
    // Two different ways to FALSE: here the information is read but the local speed is unknown,
    // while in the second setup the missing monitored list makes the read itself fail. Only the
    // latter is logged.
    Setup(2, {"eth0", "no", "-", "1000,1000", "yes,yes"});
    EXPECT_EQ(DCHAIsHeartbeatLinkNormal(), FALSE);
    Setup(2, {"eth0", "no", "-", "1000,1000", "-"});
    EXPECT_EQ(DCHAIsHeartbeatLinkNormal(), FALSE);
    EXPECT_EQ(sandbox::SyslogCount("Failed to read netInfo"), 1);
}

TEST_F(DchaNetIf, Refusals) {
    struct Case {
        // Role 4 lets a case reach the name and speed checks without a monitored list. With role 1
        // the list must cover the port's slot: eth3 needs slot 4, but "yes,yes,no" ends at slot 2.
        // A negative number needs its own refusal, because eth-1 would otherwise land in slot 0,
        // the heartbeat's.
        int role;
        Pair pair;
        const char *log;
    } cases[] = {
        {1, {"eth0,eth1,eth2,eth3,eth4,eth5,eth6,eth7,bond0:eth0,bond1:eth1", "no", "-", "-", "yes"},
         "input size not enought 9 < 10"},
        {1, {"eth3", "no", "-", "-", "yes,yes,no"}, "Get eth:3 more than monitor list (eth3)"},
        {1, {"bond0:eth0:eth4", "no", "-", "-", "yes,yes"}, "Get eth:4 more than monitor list (eth4)"},
        {1, {"eth0", "no", "-", "-", "-"}, "Failed to read monitor if"},
        {2, {"-", "no", "-", "-", "yes"}, "Failed to read ha.status for if name"},
        {2, {"eth0", "-", "-", "-", "yes"}, "Failed to read ha.status for is static ip"},
        {4, {"lo", "no", "-", "-", "-"}, "Failed to sscanf(lo)"},
        {4, {"bond0:wlan0", "no", "-", "-", "-"}, "Failed to sscanf(wlan0) idx:1"},
        {4, {"bond0:eth0", "no", "10", "-", "-"}, "Failed to strsep: "},
        {4, {"eth8", "no", "-", "-", "-"}, "Interface index out of range: eth8"},
        {4, {"bond9:eth0", "no", "-", "-", "-"}, "Interface index out of range: bond9"},
        {4, {"eth-1", "no", "-", "-", "-"}, "Interface index out of range: eth-1"},
    };
    for (const Case &c : cases) {
        Setup(c.role, c.pair);
        EXPECT_EQ(DCHAGetConfIfInfo(&info), -1) << c.log;
        EXPECT_EQ(sandbox::SyslogCount(c.log), 1) << c.log;
    }
    EXPECT_EQ(DCHAGetConfIfInfo(nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("Bad paramter"), 1);
}

TEST_F(DchaNetIf, ShortStaticListIsReportedAndSkipped) {
    // Two names share one static entry. The second name is taken as not static and the call still
    // succeeds, unlike a name without its local speed entry, which is refused.
    Setup(4, {"eth0,eth1", "yes", "-", "-", "-"});
    ASSERT_EQ(DCHAGetConfIfInfo(&info), 0);
    EXPECT_EQ(info.ports[1].staticIp, 1);
    EXPECT_EQ(info.ports[2].staticIp, 0);
    EXPECT_EQ(sandbox::SyslogCount("Static ip array not enought for read conf if info, 1 1"), 1);
}

TEST_F(DchaNetIf, LongNamesAreCutToFifteenCharacters) {
    // The name has 18 characters and keeps the first 15, which with the terminator fill the usual
    // 16-byte interface name. The number is read up to the dot, so eth1 gives slot 2.
    Setup(4, {"eth1.1234567890123", "no", "-", "-", "-"});
    ASSERT_EQ(DCHAGetConfIfInfo(&info), 0);
    EXPECT_STREQ(info.names[0].szName, "eth1.1234567890");
    EXPECT_EQ(info.names[0].number, 2);
}

// The two flags choose which kinds of name are accepted. The index is the number in the name, not
// a port slot, so eth3 gives 3, and a VLAN suffix such as .100 is ignored.
TEST(DchaIfNames, ParseIndex) {
    ASSERT_TRUE(sandbox::Inside());
    struct Case {
        const char *name;
        int ports, bonds, result, index;
    } cases[] = {
        {"ovs_bond2", 1, 1, 0, 2}, {"ovs_bond2", 1, 0, -1, -7}, {"eth3", 1, 0, 0, 3},
        {"eth3.100", 1, 0, 0, 3},  {"ovs_eth5", 1, 0, 0, 5},    {"bond1", 0, 1, 0, 1},
        {"eth3", 0, 1, -1, -7},    {"ethX", 1, 1, -1, -7},      {"eth99999999999", 1, 0, -1, -7},
    };
    for (const Case &c : cases) {
        // -7 is a value no case can produce, so finding it afterwards proves that a failed parse,
        // including the number too large for an int, leaves the output untouched.
        int index = -7;
        EXPECT_EQ(DCHAParseIFIndex(c.name, &index, c.ports, c.bonds), c.result) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    int index = 0;
    sandbox::ClearSyslog();
    EXPECT_EQ(DCHAParseIFIndex("eth0", &index, 0, 0), -1);
    EXPECT_EQ(sandbox::SyslogCount("Nothing to check"), 1);
    EXPECT_EQ(DCHAParseIFIndex(nullptr, &index, 1, 1), -1);
    EXPECT_EQ(DCHAParseIFIndex("eth0", nullptr, 1, 1), -1);
    EXPECT_EQ(sandbox::SyslogCount("Error parameter"), 2);
}

// Only the start of the name is judged, after an optional ovs_, so "ovs_bond" passes without a
// number. With both flags off there is nothing to accept, and the result is FALSE with a log line.
TEST(DchaIfNames, ValidatePrefix) {
    ASSERT_TRUE(sandbox::Inside());
    struct Case {
        const char *name;
        int ports, bonds;
        BOOL result;
    } cases[] = {
        {"eth0", 1, 0, TRUE},       {"ovs_eth0", 1, 0, TRUE}, {"bond0", 1, 0, FALSE}, {"bond0", 0, 1, TRUE},
        {"ovs_bond", 0, 1, TRUE},   {"eth0", 0, 1, FALSE},    {"lo", 1, 1, FALSE},
    };
    for (const Case &c : cases) EXPECT_EQ(DCHAValidateIFPrefix(c.name, c.ports, c.bonds), c.result) << c.name;
    sandbox::ClearSyslog();
    EXPECT_EQ(DCHAValidateIFPrefix("eth0", 0, 0), FALSE);
    EXPECT_EQ(sandbox::SyslogCount("Nothing to validate"), 1);
    EXPECT_EQ(DCHAValidateIFPrefix(nullptr, 1, 1), FALSE);
}
}  // namespace

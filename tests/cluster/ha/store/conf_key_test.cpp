// Key names, type mapping and interface names of the HA configuration.
#include <cstring>

#include "store_fixture.hpp"

namespace {
using hastore::StoreTest;

// Checks how a numeric type and an index become a key name, and how an interface name becomes a
// type and an index. Some types are views of "this node" and "the other node" that have no key of
// their own. They are mapped to a host0 or host1 type by comparing the node's original name with
// host0. Reads of such views go through this mapping, so they fail when the direction is unknown.
class ConfKey : public StoreTest {};

TEST_F(ConfKey, KeyNamesByTypeAndIndex) {
    struct Case {
        int type, idx;
        const char *key;  // null: refused
    } cases[] = {
        {0, 0, "drbd_if"},          {5, 7, "drbd_bond_mode_origin"}, {29, 3, "lan_num"},
        {31, 11, "ha_ip11"},        {31, 12, nullptr},               {31, -1, nullptr},
        {38, 0, "ha_mac_0"},        {40, 5, "mac1_5"},               {37, 2, "ha_bond_if_enabled2"},
        {41, 0, nullptr},           {-1, 0, nullptr},
    };
    // Indexed types accept 0 to 11, so ha_ip11 exists and index 12 is refused. Types with a single
    // value ignore the index: type 5 with index 7 still gives drbd_bond_mode_origin.
    for (const auto &c : cases) {
        char key[32] = {0};
        BOOL ok = HAConfGetKeyName(c.type, c.idx, key);
        if (c.key == nullptr) {
            EXPECT_FALSE(ok) << c.type << "/" << c.idx;
        } else {
            EXPECT_TRUE(ok) << c.type << "/" << c.idx;
            EXPECT_STREQ(key, c.key);
        }
    }
    EXPECT_TRUE(sandbox::SyslogContains("[HA-ERROR] ha_conf_key.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains(": Invalid argument"));
}

TEST_F(ConfKey, RecordLayout) {
    // The sizes pin the record's layout; changing the width of one field moves all fields behind
    // it. The interface block takes 2184 bytes from offset 546, so begin_time starts at 2730.
    EXPECT_EQ(sizeof(HA_CONF_RECORD), 2962u);
    EXPECT_EQ(offsetof(HA_CONF_RECORD, ha_if), 546u);
    EXPECT_EQ(offsetof(HA_CONF_RECORD, begin_time), 546u + 2184u);
}

TEST_F(ConfKey, TypeOfNode) {
    // Nodes 1 and 2 are the views of own and other node, 3 and 4 are host0 and host1 directly.
    // Other numbers give 49, which HAConfMapType refuses.
    EXPECT_EQ(HAConfTypeOfNode(1), 43);
    EXPECT_EQ(HAConfTypeOfNode(2), 44);
    EXPECT_EQ(HAConfTypeOfNode(3), 7);
    EXPECT_EQ(HAConfTypeOfNode(4), 8);
    EXPECT_EQ(HAConfTypeOfNode(0), 49);
    EXPECT_EQ(HAConfTypeOfNode(5), 49);
}

TEST_F(ConfKey, VirtualTypesFollowTheHostDirection) {
    Conf("host0=\"alpha\"\nhost1=\"beta\"\nmac0_2=\"aa\"\nmac1_2=\"bb\"\nip0=\"10.0.0.1\"\nip1=\"10.0.0.2\"\n");
    struct Case {
        const char *node;
        int direction;
        int real41, real43, real46, real47;
    } cases[] = {
        {"alpha", 0, 2, 7, 10, 39},
        {"beta", 1, 3, 8, 9, 40},
        {"gamma", 1, 3, 8, 9, 40},  // matches neither host: taken as host1
        // The name file's first line is kept as read, line end included;
        // the line end is no part of the name.
        {"alpha\n", 0, 2, 7, 10, 39},
        {"alpha\r\n", 0, 2, 7, 10, 39},
        {"beta\n", 1, 3, 8, 9, 40},
        {"alpha \n", 1, 3, 8, 9, 40},
        {"alph\n", 1, 3, 8, 9, 40},
    };
    // Only the line end is ignored in the comparison. A blank before it still counts, so "alpha "
    // does not match host0 and gives direction 1, as does the shortened "alph".
    for (const auto &c : cases) {
        sandbox::WriteFile(hastore::kOrigHostTmp, c.node);
        EXPECT_EQ(HAGetHostDirection(), c.direction) << c.node;
        int real = -1;
        ASSERT_TRUE(HAConfMapType(41, &real));
        // For alpha type 43 becomes 7, host0, and for the other direction it becomes 8, host1.
        // Type 47 switches between 39 and 40, the mac0 and mac1 keys, in the same way.
        EXPECT_EQ(real, c.real41) << c.node;
        ASSERT_TRUE(HAConfMapType(43, &real));
        EXPECT_EQ(real, c.real43) << c.node;
        ASSERT_TRUE(HAConfMapType(46, &real));
        EXPECT_EQ(real, c.real46) << c.node;
        ASSERT_TRUE(HAConfMapType(47, &real));
        EXPECT_EQ(real, c.real47) << c.node;
    }
    // On the host0 node with a line end in its name file the local views
    // read host0's values.
    sandbox::WriteFile(hastore::kOrigHostTmp, "alpha\n");
    // Types 43, 45 and 47 show this node's name, address and MAC; 44 and 48 show the other node's
    // name and MAC.
    EXPECT_EQ(Get(43), "alpha");
    EXPECT_EQ(Get(44), "beta");
    EXPECT_EQ(Get(45), "10.0.0.1");
    EXPECT_EQ(Get(47, 2), "aa");
    EXPECT_EQ(Get(48, 2), "bb");
    char own[64] = {0};
    EXPECT_EQ(HAGetOriginalHostname(own), 1);
    EXPECT_STREQ(own, "alpha\n");  // the name itself stays as read
    // On the host1 node the local views read host1's values.
    sandbox::WriteFile(hastore::kOrigHostTmp, "gamma");
    EXPECT_EQ(Get(43), "beta");  // "gamma" is on the host1 side
    EXPECT_EQ(Get(47, 2), "bb");
    EXPECT_EQ(Get(48, 2), "aa");
    int real = -1;
    // A real type maps to itself.
    EXPECT_TRUE(HAConfMapType(12, &real));
    EXPECT_EQ(real, 12);
    EXPECT_FALSE(HAConfMapType(49, &real));
}

TEST_F(ConfKey, WithoutHost0TheViewsCannotBeMapped) {
    Conf("host1=\"beta\"\n");
    sandbox::WriteFile(hastore::kOrigHostTmp, "beta");
    // The direction comes from the comparison with host0, so it stays unknown even though host1
    // matches this node.
    EXPECT_EQ(HAGetHostDirection(), -1);
    int real = -1;
    EXPECT_FALSE(HAConfMapType(44, &real));
    char buf[64];
    EXPECT_EQ(HAConfGet(44, 0, buf, sizeof(buf)), -1);
    // The three messages trace the failure upwards, from the missing host0 through the mapping to
    // the read.
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get conf host0"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to map virtual conf type 44 to real conf type"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to map conf type 44 to real conf type"));
}

TEST_F(ConfKey, NetIfTypeAndIndex) {
    struct Case {
        const char *name;
        int type;
        int index;  // -1: no index
    } cases[] = {
        {"eth0", 0, 0},      {"eth12", 0, 12},     {"ntb_eth1", 0, 1}, {"bond1", 1, 1},
        {"ovs_eth3", 2, 3},  {"ovs_bond0", 3, 0},  {"wlan0", 4, -1},   {"bond", 1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HAGetNetIfType(c.name), c.type) << c.name;
        // Starting from -1 lets a field that was never filled show up, because 0 is both a valid
        // type and a valid index.
        HA_NET_IF n{-1, -1};
        int r = HAGetNetIfIndex(c.name, &n);
        // "bond" has a known type but no digits, so its type lookup gives 1 while the index lookup
        // fails.
        if (c.index < 0) {
            EXPECT_EQ(r, -1) << c.name;
        } else {
            EXPECT_EQ(r, 0) << c.name;
            EXPECT_EQ(n.type, c.type) << c.name;
            EXPECT_EQ(n.index, c.index) << c.name;
        }
    }
    HA_NET_IF n{};
    // Repeated outside the loop because the last row failed for another reason, and the error code
    // must belong to wlan0.
    EXPECT_EQ(HAGetNetIfIndex("wlan0", &n), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_NOT_SUPPORT);
    EXPECT_EQ(HAGetNetIfType(nullptr), 4);
    // Null gives the same type 4 as an unknown name; only the error code tells them apart.
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get index from bond"));
}

}  // namespace

// The enumeration of every enclosure and the walk along the SAS chain.
#include <memory>

#include "fixture.hpp"

namespace enclist {
namespace {

using List = std::unique_ptr<ENCLOSURE_LIST, ListDeleter>;

class ListEnumTest : public EnclosureTest {
protected:
    // Enumerates; the caller's pointer starts non-null so that nulling is seen.
    List Enum(int *rc) {
        ENCLOSURE_LIST *head = reinterpret_cast<ENCLOSURE_LIST *>(0x1);
        *rc = QVELEnclosureListEnum(&head);
        return List(head);
    }
    // Enumerates expecting success; `nodes` receives the list's nodes in order.
    List EnumNodes(std::vector<ENCLOSURE_LIST *> *nodes) {
        int rc = -1;
        List list = Enum(&rc);
        EXPECT_EQ(rc, 0);
        *nodes = Nodes(list.get());
        return list;
    }
    // An LN7938 with its internal adapter host0 and its external one host1, and
    // a unit of `product` whose expander hangs off host1's wide port (phys 4-7).
    sandbox::SysfsExpander LN7938WithUnit(const std::string &product, sandbox::SysfsHost *internal = nullptr) {
        Server("LN7938");
        sandbox::SysfsHost h0 = tree.AddHost(0, kHost0, "HBX4716-2k_2");  // DISK1..DISK8
        if (internal != nullptr) *internal = h0;
        sandbox::SysfsHost h1 = tree.AddHost(1, kHost1, "HBX4716-2w_0");  // WIDE_PORT1 on phys 4-7
        return tree.AddExpander(h1, {4, 5, 6, 7}, Model(product, kUnit));
    }
};

// A pseudo-enclosure server (LN7938) with one expansion unit on its external port.
TEST_F(ListEnumTest, PseudoEnclosureAndOneUnitInChainOrder) {
    sandbox::SysfsHost h0;
    sandbox::SysfsExpander unit = LN7938WithUnit("VB4854sas", &h0);
    tree.AddDisk(h0, 0, 1, 0x5000c50000000001ULL);
    tree.AddDisk(h0, 2, 3, 0x5000c50000000003ULL);
    tree.AddDisk(unit, 24, 5, 0x5000c50000000005ULL);  // DISK10
    auto phys = Phys(36);
    AttachWidePort(phys, 16, 1, kHost1, 4);
    Attach(phys, 24, 1, 0x5000c50000000005ULL);
    fake.SetPhys(kUnit, phys);

    std::vector<ENCLOSURE_LIST *> nodes;
    List list = EnumNodes(&nodes);
    ASSERT_EQ(nodes.size(), 2u);
    const ENCLOSURE_INFO *pseudo = nodes[0]->pEnclosure;
    const ENCLOSURE_INFO *u = nodes[1]->pEnclosure;

    EXPECT_EQ(pseudo->modelID, QVEL_LN7938);
    EXPECT_EQ(pseudo->blPseudoEnc, TRUE);
    EXPECT_EQ(pseudo->enclosureUnique, kHost0);
    EXPECT_EQ(pseudo->fpQVELSetEncDisks, &HostSetEncDisks);
    EXPECT_EQ(pseudo->fpQVELSetAllEncDisks, &HostSetAllEncDisks);
    EXPECT_EQ(pseudo->diskId[0], 1);
    EXPECT_EQ(pseudo->diskId[2], 3);
    ExpectLink(pseudo->widePortInfo[0], {QVEL_SAS_DOWNLINK, kUnit, QVEL_SAS_PHY_WIDE_PORT1, QVEL_SAS_UPLINK});

    EXPECT_EQ(u->modelID, QVEL_VB4854sas);
    EXPECT_EQ(u->blPseudoEnc, FALSE);
    EXPECT_EQ(u->enclosureUnique, kUnit);
    EXPECT_EQ(u->fpQVELSetEncDisks, &SESSetEncDisks);
    EXPECT_EQ(u->fpQVELSetAllEncDisks, &SESSetAllEncDisks);
    EXPECT_EQ(u->diskId[9], 5);
    // Linked back to the pseudo enclosure.
    ExpectLink(u->widePortInfo[0], {QVEL_SAS_UPLINK, kHost0, QVEL_SAS_PHY_WIDE_PORT1, QVEL_SAS_DOWNLINK});

    for (ENCLOSURE_LIST *n : nodes) EXPECT_EQ(n->listNotAllReady, 0);
    EXPECT_EQ(QVELEnclosureListHeadGet(list.get(), FALSE), nodes[0]);
    EXPECT_EQ(QVELEnclosureListNextGet(list.get(), nodes[0]), nodes[1]);
    EXPECT_EQ(QVELEnclosureListNextGet(list.get(), nodes[1]), nullptr);
    EXPECT_EQ(ListLog(), std::vector<std::string>{});
}

// A four-port unit cabled through its second uplink: each end records the
// other end's port number (the pseudo enclosure's port 1, the unit's port 2),
// never its own.
TEST_F(ListEnumTest, UnitOnItsSecondUplinkLinksBackToThePseudoEnclosurePort) {
    LN7938WithUnit("VB4850sas");
    auto phys = Phys(28);
    AttachWidePort(phys, 4, 1, kHost1, 4);  // the unit's phys 4-7: its WIDE_PORT2
    fake.SetPhys(kUnit, phys);

    std::vector<ENCLOSURE_LIST *> nodes;
    List list = EnumNodes(&nodes);
    ASSERT_EQ(nodes.size(), 2u);
    const ENCLOSURE_INFO *pseudo = nodes[0]->pEnclosure;
    const ENCLOSURE_INFO *u = nodes[1]->pEnclosure;
    ASSERT_EQ(pseudo->widePortNumber, 1);
    ASSERT_EQ(u->modelID, QVEL_VB4850sas);
    ASSERT_EQ(u->widePortNumber, 4);

    ExpectLink(pseudo->widePortInfo[0], {QVEL_SAS_DOWNLINK, kUnit, QVEL_SAS_PHY_WIDE_PORT2, QVEL_SAS_UPLINK});
    ExpectLink(u->widePortInfo[1], {QVEL_SAS_UPLINK, kHost0, QVEL_SAS_PHY_WIDE_PORT1, QVEL_SAS_DOWNLINK});
    // The unit's other ports are not cabled and stay unlinked.
    for (int k : {0, 2, 3}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(u->widePortInfo[k].targetUnique, 0u);
    }

    EXPECT_EQ(QVELEnclosureListNextGet(list.get(), nodes[0]), nodes[1]);
    EXPECT_EQ(ListLog(), std::vector<std::string>{});
}

TEST_F(ListEnumTest, ExternalPortWithNothingCabled) {
    Server("LN7938");
    // The adapter with the disk slots is absent, yet the server still yields its pseudo enclosure
    // from the external adapter alone.
    tree.AddHost(1, kHost1, "HBX4716-2w_0");
    int rc = -1;
    List list = Enum(&rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(Nodes(list.get()).size(), 1u);
    const WIDEPORT_INFO &out = list->pEnclosure->widePortInfo[0];
    EXPECT_EQ(out.localPortType, QVEL_SAS_DOWNLINK);
    EXPECT_EQ(out.targetUnique, 0u);
    // An empty port keeps its local type but has no target. The numeric value is checked as well,
    // so a change to the enum would be noticed.
    EXPECT_EQ(out.targetPhyUsage, QVEL_SAS_PHY_NOT_ATTACHED);
    EXPECT_EQ(static_cast<int>(out.targetPhyUsage), -1);
    EXPECT_EQ(out.targetPortType, QVEL_SAS_DOWNLINK);
    EXPECT_EQ(list->listNotAllReady, 0);
    EXPECT_EQ(QVELEnclosureListHeadGet(list.get(), FALSE), list.get());
    EXPECT_EQ(QVELEnclosureListNextGet(list.get(), list.get()), nullptr);
}

TEST_F(ListEnumTest, NoExpanderOnDualControllerModelGivesNoList) {
    // With this setting, finding no expander counts as a valid result: the call returns 0 with a
    // null list. The next test has the same lack of enclosures without the setting and gets -1.
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "support_dual_head=\"yes\"\n");
    int rc = -1;
    List list = Enum(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(ListLog(), std::vector<std::string>{});
}

TEST_F(ListEnumTest, NoEnclosureAtAllFails) {
    // The server model has no pseudo enclosure for this adapter and no expander is attached, so
    // neither source yields a list head.
    tree.AddHost(0, kHost0, "Eval Board");
    // Starting at 0 makes sure that the -1 checked below comes from the call. Tests that expect
    // success start at -1 for the same reason.
    int rc = 0;
    List list = Enum(&rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(LoggedFrom("enclosure_list_enum.cpp",
                         "failed to get enclosure head, please check enclosure firmware/hardware"),
              1);
}

TEST_F(ListEnumTest, FailingPseudoEnclosureFailsTheEnumeration) {
    Server("LN7938");
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "HBX4716-2k_2");
    tree.AddExpander(h, {4, 5, 6, 7}, Model("VB4854sas", kUnit));  // a unit that would be fine
    fake.SetPhys(kUnit, Phys(36));
    // Without its address the pseudo enclosure cannot be identified. That fails the whole
    // enumeration, and the healthy unit is not returned as a partial list.
    tree.RemoveAttr(h.scsi_host_dir + "/host_sas_address");
    int rc = 0;
    List list = Enum(&rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(list, nullptr);
    // The failing step and its caller each log once.
    EXPECT_EQ(LoggedFrom("enclosure_list_enum.cpp", "QVELEnclosurePseudoEncInfoGet() failed. please wait it become ready"), 1);
    EXPECT_EQ(LoggedFrom("enclosure_list_enum.cpp", "Enum internal pseudo enclosure failed."), 1);
}

// Masters expander-0:0 and expander-0:2, unknown expanders between, and a slave
// expander-0:10 behind expander-0:2 whose name sorts before its master's.
TEST_F(ListEnumTest, SlaveJoinsItsMasterWhateverTheNameOrder) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "Eval Board", 16);
    sandbox::SysfsExpander a = tree.AddExpander(h, {0, 1, 2, 3}, Model("VB4854sas", kUnit));
    tree.AddExpander(h, {4}, Model("Other", 0x5000000000000e01ULL));
    sandbox::SysfsExpander b = tree.AddExpander(h, {8, 9, 10, 11}, Model("VB4854sas", kUnit2));
    // The unknown expander above took number 1, so these seven take 3 to 9 and the slave gets
    // number 10. Compared as text, expander-0:10 comes before expander-0:2, so the slave is met
    // first.
    for (int i = 0; i < 7; ++i) tree.AddExpander(b, {i}, Model("Other", 0x5000000000000e10ULL + i));
    const uint64_t slaveAddress = 0x500000000000c000ULL;
    sandbox::SysfsExpander slave = tree.AddExpander(b, {12, 13, 14, 15}, Model("8R95: Edge-L", slaveAddress, "TEB 34H"));
    // The names are checked because the case is only meaningful with exactly this numbering.
    ASSERT_EQ(a.name, "expander-0:0");
    ASSERT_EQ(b.name, "expander-0:2");
    ASSERT_EQ(slave.name, "expander-0:10");
    tree.AddDisk(slave, 4, 44, 0x5000c50000000044ULL);  // DISK5
    auto slavePhys = Phys(28);
    Attach(slavePhys, 4, 1, 0x5000c50000000044ULL);
    fake.SetPhys(slaveAddress, slavePhys);
    auto up = Phys(36);
    AttachWidePort(up, 16, 1, kHost0, 0);
    // The two units' uplinks lead to different phys of the same adapter, 0-3 and 8-11.
    fake.SetPhys(kUnit, up);
    auto up2 = Phys(36);
    AttachWidePort(up2, 16, 1, kHost0, 8);
    fake.SetPhys(kUnit2, up2);

    int rc = -1;
    List list = Enum(&rc);
    ASSERT_EQ(rc, 0);
    std::vector<ENCLOSURE_LIST *> nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->pEnclosure->enclosureUnique, kUnit);
    // The slave must not be added to the first unit, whose name sorts next to its own.
    EXPECT_EQ(nodes[0]->pEnclosure->expanderInfoList->pNext, nullptr);
    const ENCLOSURE_INFO *encB = nodes[1]->pEnclosure;
    EXPECT_EQ(encB->enclosureUnique, kUnit2);
    ASSERT_NE(encB->expanderInfoList, nullptr);
    EXPECT_STREQ(encB->expanderInfoList->szExpanderName, "expander-0:2");
    EXPECT_EQ(encB->expanderInfoList->master, TRUE);
    const EXPANDER_INFO_LIST *s = encB->expanderInfoList->pNext;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->szExpanderName, "expander-0:10");
    EXPECT_EQ(s->master, FALSE);
    EXPECT_EQ(s->expanderID, QVEL_EXPANDER_ID_GC5197_SLAVE1);
    EXPECT_EQ(s->address, slaveAddress);
    EXPECT_EQ(s->pNext, nullptr);
    // Phy 4 of the slave is DISK5, index 4. The slave's disks go into the record of its master,
    // not into an enclosure of their own.
    EXPECT_EQ(encB->diskId[4], 44);  // filled through the slave

    // Both units hang off an adapter without spec: their uplinks are host ports
    // and the first of them heads the chain.
    EXPECT_EQ(nodes[0]->pEnclosure->widePortInfo[0].targetPhyUsage, QVEL_SAS_PHY_HOSTPORT);
    EXPECT_EQ(nodes[0]->pEnclosure->widePortInfo[0].targetUnique, kHost0);
    EXPECT_EQ(QVELEnclosureListHeadGet(list.get(), FALSE), nodes[0]);
    // The unknown expanders have no phy table, but as they belong to no enclosure they are not
    // read and do not mark the list.
    for (ENCLOSURE_LIST *n : nodes) EXPECT_EQ(n->listNotAllReady, 0);
}

TEST_F(ListEnumTest, MoreThanTwentyExpandersAreAllSeen) {
    constexpr int kUnits = 30;
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "Eval Board", kUnits);
    for (int i = 0; i < kUnits; ++i) {
        // Each unit needs its own address, as the fake finds the phy table by it and the enclosure
        // takes its unique value from it.
        uint64_t address = kUnit + static_cast<uint64_t>(i);
        tree.AddExpander(h, {i}, Model("VB4854sas", address));
        auto phys = Phys(36);
        // One attached phy out of the four is enough for an uplink. The other three are empty,
        // which does not count as a mismatch.
        Attach(phys, 16, 1, kHost0, i);
        fake.SetPhys(address, phys);
    }
    int rc = -1;
    List list = Enum(&rc);
    ASSERT_EQ(rc, 0);
    std::vector<ENCLOSURE_LIST *> nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), static_cast<size_t>(kUnits));
    // In the order of the names: expander-0:0, expander-0:1, expander-0:10, ...
    EXPECT_STREQ(nodes[0]->pEnclosure->expanderInfoList->szExpanderName, "expander-0:0");
    // Text order puts numbers 10 to 19 at positions 2 to 11, directly after 1, while 9 comes last.
    EXPECT_STREQ(nodes[2]->pEnclosure->expanderInfoList->szExpanderName, "expander-0:10");
    EXPECT_STREQ(nodes[kUnits - 1]->pEnclosure->expanderInfoList->szExpanderName, "expander-0:9");
    for (ENCLOSURE_LIST *n : nodes) EXPECT_EQ(n->listNotAllReady, 0);
}

TEST_F(ListEnumTest, ProblemsWhileFillingMarkTheListNotReady) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "Eval Board");
    tree.AddExpander(h, {0, 1, 2, 3}, Model("VB4854sas", kUnit));
    tree.AddExpander(h, {4, 5, 6, 7}, Model("VB4854sas", kUnit2));
    // The first unit has a table with nothing attached, which is a valid answer. The second has no
    // table at all, so its SMP read fails.
    fake.SetPhys(kUnit, Phys(36));  // the second unit's read fails
    int rc = -1;
    List list = Enum(&rc);
    ASSERT_EQ(rc, 0);
    std::vector<ENCLOSURE_LIST *> nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 2u);
    // The flag describes the list as a whole, so it is set on the first node too, although that
    // unit was read without trouble.
    for (ENCLOSURE_LIST *n : nodes) EXPECT_EQ(n->listNotAllReady, 1);
}

TEST_F(ListEnumTest, MasterWithoutEnclosureModelIsLeftOut) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "Eval Board");
    // Its product belongs to no known enclosure, so it is passed over without failing the call. It
    // comes first, which shows that the search goes on to the expanders after it.
    tree.AddExpander(h, {0}, Model("Unknown", kUnit2));
    tree.AddExpander(h, {1, 2, 3, 4}, Model("VB4854sas", kUnit));
    fake.SetPhys(kUnit, Phys(36));
    int rc = -1;
    List list = Enum(&rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(Nodes(list.get()).size(), 1u);
    EXPECT_EQ(list->pEnclosure->enclosureUnique, kUnit);
}

TEST_F(ListEnumTest, UnreadableMasterFailsTheEnumeration) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "Eval Board");
    sandbox::SysfsExpander x = tree.AddExpander(h, {0}, Model("VB4854sas", kUnit));
    // The product still names a known enclosure but the record cannot be completed. Unlike an
    // unknown product or a failed phy read, this ends the enumeration with no list.
    tree.RemoveAttr(x.sas_device_dir + "/sas_address");
    int rc = 0;
    List list = Enum(&rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(LoggedFrom("enclosure_list_enum.cpp", "QVELEnclosureExpanderInfoGet() failed. Expander:" + x.name), 1);
    EXPECT_EQ(LoggedFrom("enclosure_list_enum.cpp", "Enum master expander enclosure failed."), 1);
}

TEST(ChainWalkTest, ArgumentsAndWalk) {
    EXPECT_EQ(QVELEnclosureListEnum(nullptr), -1);
    EXPECT_EQ(QVELEnclosureListHeadGet(nullptr, FALSE), nullptr);
    EXPECT_EQ(QVELEnclosureListNextGet(nullptr, nullptr), nullptr);
    ENCLOSURE_LIST empty{};
    EXPECT_EQ(QVELEnclosureListNextGet(&empty, nullptr), nullptr);
    // A node without a record is a valid argument and simply has no next.
    EXPECT_EQ(QVELEnclosureListNextGet(&empty, &empty), nullptr);
    EXPECT_EQ(QVELEnclosureListHeadGet(&empty, FALSE), nullptr);  // a node without record is skipped
    EXPECT_EQ(LoggedFrom("enclosure_list_enum.cpp", "Error parameter for QVELEnclosureListEnum()."), 1);
    EXPECT_EQ(LoggedFrom("enclosure_list_head_get.cpp", "Error parameter for EncHeadGet()"), 1);
    // Two of the three calls above passed a null node and were logged. The call with the empty
    // node was not.
    EXPECT_EQ(LoggedFrom("enclosure_list_next_get.cpp", "Error parameter for EncListNextGet()."), 2);

    // Three units a -> b -> c by their downlinks; c's downlink leads to an
    // unknown enclosure, b's first downlink port is not an uplink on the far side.
    ENCLOSURE_INFO enc[3]{};
    // The records live on the stack and are wired by hand, so they are passed as raw pointers and
    // must never reach ListDeleter.
    WIDEPORT_INFO ports[3][2]{};
    ENCLOSURE_LIST node[3]{};
    for (int i = 0; i < 3; ++i) {
        enc[i].widePortNumber = 2;
        enc[i].widePortInfo = ports[i];
        // The unique values 0x100, 0x101 and 0x102 are what a downlink's target is matched
        // against.
        enc[i].enclosureUnique = 0x100 + i;
        node[i].pEnclosure = &enc[i];
        node[i].pNext = i < 2 ? &node[i + 1] : nullptr;
    }
    // The third value is the type of the far port and the fourth that of the local one. A link is
    // followed when the local port is a downlink and the far one an uplink.
    ports[0][1] = {QVEL_SAS_PHY_WIDE_PORT1, 0x101, QVEL_SAS_UPLINK, QVEL_SAS_DOWNLINK, TRUE};
    // This port leads back to a. Following it would send the walk in a circle, so the type of the
    // far port has to be checked before the target is accepted.
    ports[1][0] = {QVEL_SAS_PHY_WIDE_PORT1, 0x100, QVEL_SAS_DOWNLINK, QVEL_SAS_DOWNLINK, TRUE};
    ports[1][1] = {QVEL_SAS_PHY_WIDE_PORT1, 0x102, QVEL_SAS_UPLINK, QVEL_SAS_DOWNLINK, TRUE};
    ports[2][1] = {QVEL_SAS_PHY_WIDE_PORT1, 0x999, QVEL_SAS_UPLINK, QVEL_SAS_DOWNLINK, TRUE};
    // Being first in memory order is not enough to head the chain.
    EXPECT_EQ(QVELEnclosureListHeadGet(node, FALSE), nullptr);  // neither internal nor on a host port
    EXPECT_EQ(QVELEnclosureListNextGet(node, &node[0]), &node[1]);
    EXPECT_EQ(QVELEnclosureListNextGet(node, &node[1]), &node[2]);
    // The downlink of c looks valid, but no node has the value 0x999, so the chain ends here.
    EXPECT_EQ(QVELEnclosureListNextGet(node, &node[2]), nullptr);
    // An uplink to a host port makes c the head although it is the last node of the list.
    ports[2][0] = {QVEL_SAS_PHY_HOSTPORT, 0x5, QVEL_SAS_DOWNLINK, QVEL_SAS_UPLINK, TRUE};
    EXPECT_EQ(QVELEnclosureListHeadGet(node, FALSE), &node[2]);
    // An internal enclosure can be the head without a host port. The host port of c is still set,
    // but b is now returned in its place.
    enc[1].isInternal = 1;
    EXPECT_EQ(QVELEnclosureListHeadGet(node, FALSE), &node[1]);
}

}  // namespace
}  // namespace enclist

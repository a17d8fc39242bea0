// Disks and wide ports of expander enclosures, read from each expander's SMP
// phy list through its spec's phy usages.
#include <memory>

#include "fixture.hpp"

namespace enclist {
namespace {

using List = std::unique_ptr<ENCLOSURE_LIST, ListDeleter>;

TEST(DiskIdGetByPathTest, FirstNonZeroNumberOfTheLastPiece) {
    // Only the text after the last colon counts, or the whole string if there is none. Letters and
    // leading zeros are skipped and the number ends at the next non-digit, so sas0012 gives 12 and
    // sd1b gives 1. A piece with no digit other than zero fails.
    struct {
        const char *path;
        int rc;
        int id;
    } cases[] = {
        {"/sys/class/sas_expander/expander-0:1/device/port-0:1:3/end_device-0:1:3/target0:0:4/0:0:4:0/block:sas12", 0, 12},
        {"sas7", 0, 7},
        {"x:sas0012", 0, 12},
        {"x:sd1b", 0, 1},
        {"x:sasabc", -1, 0},
        {"x:sas000", -1, 0},
        {"x:", -1, 0},
        {"", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // The odd start value shows that a failing call leaves the caller's variable untouched.
        int id = -5;
        EXPECT_EQ(QVELEnclosureDiskIdGetByPath(c.path, &id), c.rc);
        EXPECT_EQ(id, c.rc == 0 ? c.id : -5);
    }
    int id = 0;
    EXPECT_EQ(QVELEnclosureDiskIdGetByPath(nullptr, &id), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELEnclosureDiskIdGetByPath("x:sas1", nullptr), -1);
}

// One expansion unit (VB4854sas) cabled to host1 through phys 4-7.
class ExpanderFillTest : public EnclosureTest {
protected:
    void SetUp() override {
        EnclosureTest::SetUp();
        // This must follow the base set-up, which writes XS3000 and would otherwise replace the
        // model under which the adapter's phys are known.
        Server("LN7938");
        host = tree.AddHost(1, kHost1, "HBX4716-2w_0");  // WIDE_PORT1 on phys 4-7
        unit = tree.AddExpander(host, {4, 5, 6, 7}, Model("VB4854sas", kUnit));
        // The table is only a local copy until a test hands it to the fake with SetPhys, so
        // attachments have to be made before that call.
        phys = Phys(36);
    }
    // Runs the fill over one enclosure of the model made of the expanders.
    List Fill(QVEL_SAS_ENC_MODEL_ID model, const std::vector<std::string> &expanders, int *notAllReady) {
        // The first name becomes the master expander and later names its slaves.
        List list(OneEnclosure(model, expanders));
        *notAllReady = 0;
        // Problems with single phys or expanders are reported through the flag, while the return
        // value stays 0. Tests of bad cabling therefore look at the flag and the log.
        EXPECT_EQ(QVELEnclosureExpanderDiskInfoFill(list.get(), notAllReady), 0);
        return list;
    }
    sandbox::SysfsHost host;
    sandbox::SysfsExpander unit;
    std::vector<fakes::FakePhy> phys;
};

TEST_F(ExpanderFillTest, UplinkToKnownAdapterAndDisks) {
    AttachWidePort(phys, 16, 1, kHost1, 4);
    tree.AddDisk(unit, 24, 5, 0x5000c50000000005ULL);  // DISK10
    tree.AddDisk(unit, 27, 6, 0x5000c50000000006ULL);  // DISK1
    Attach(phys, 24, 1, 0x5000c50000000005ULL);
    Attach(phys, 27, 1, 0x5000c50000000006ULL);
    fake.SetPhys(kUnit, phys);
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 0);
    const ENCLOSURE_INFO *enc = list->pEnclosure;
    ExpectLink(enc->widePortInfo[0], {QVEL_SAS_UPLINK, kHost1, QVEL_SAS_PHY_WIDE_PORT1, QVEL_SAS_DOWNLINK});
    const WIDEPORT_INFO &down = enc->widePortInfo[1];
    EXPECT_EQ(down.localPortType, QVEL_SAS_DOWNLINK);  // phys 20-23 are listed with nothing attached
    EXPECT_EQ(down.targetUnique, 0u);
    for (int i = 0; i < enc->diskMax; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(enc->diskId[i], i == 9 ? 5 : i == 0 ? 6 : 0);
    }
    EXPECT_EQ(ListLog(), std::vector<std::string>{});
}

TEST_F(ExpanderFillTest, UplinkToAdapterWithoutSpecIsHostPort) {
    // This replaces the model from SetUp. The cabling is the same as in the test before, but the
    // adapter now has no phy spec, so the far end can only be classed as a host port.
    Server("XS3000");
    AttachWidePort(phys, 16, 1, kHost1, 4);
    fake.SetPhys(kUnit, phys);
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 0);
    const WIDEPORT_INFO &up = list->pEnclosure->widePortInfo[0];
    EXPECT_EQ(up.targetPhyUsage, QVEL_SAS_PHY_HOSTPORT);
    EXPECT_EQ(up.targetPortType, QVEL_SAS_DOWNLINK);
    EXPECT_EQ(up.targetUnique, kHost1);
    // OneEnclosure sets no unique value of its own, so it is given here before the chain functions
    // are used. The host port uplink is what makes this unit the head.
    list->pEnclosure->enclosureUnique = kUnit;
    EXPECT_EQ(QVELEnclosureListHeadGet(list.get(), FALSE), list.get());
}

TEST_F(ExpanderFillTest, Bind4MismatchIsIllegal) {
    // Phys 16 and 17 lead to host1 and phys 18 and 19 to host0, though the four belong to one wide
    // port. No adapter with host0's address is in the tree.
    for (int k = 0; k < 4; ++k) Attach(phys, 16 + k, 1, k < 2 ? kHost1 : kHost0, 4 + k);
    fake.SetPhys(kUnit, phys);
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 1);
    // Phys 18 and 19 each log both messages, which gives two of each kind.
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "bind-4 linkage is illegal."), 2);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "Failed to get remote HBA's phy spec."), 2);
    // The values of the first phys stand.
    EXPECT_EQ(list->pEnclosure->widePortInfo[0].targetUnique, kHost1);
}

TEST_F(ExpanderFillTest, AdapterPhyThatIsNoWidePortIsIllegal) {
    AttachWidePort(phys, 16, 1, kHost1, 0);  // the adapter's DISK_NONE phys
    fake.SetPhys(kUnit, phys);
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 1);
    // The message comes once for each of the phys 16-19.
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "Illegal targetPhyUsage 6, not remote wide port"), 4);
    // The local side depends only on the unit's own spec and is filled in, while the target stays
    // empty because the far end was refused.
    EXPECT_EQ(list->pEnclosure->widePortInfo[0].targetUnique, 0u);
    EXPECT_EQ(list->pEnclosure->widePortInfo[0].localPortType, QVEL_SAS_UPLINK);
}

TEST_F(ExpanderFillTest, DownlinkToAnotherUnit) {
    // The second unit has to exist in sysfs, because the far port's usage is looked up in the spec
    // of the expander that owns the attached address.
    sandbox::SysfsExpander next = tree.AddExpander(unit, {20, 21, 22, 23}, Model("VB7054sas", kUnit2));
    AttachWidePort(phys, 20, 2, kUnit2, 16);  // its WIDE_PORT1 (uplink)
    fake.SetPhys(kUnit, phys);
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 0);
    const WIDEPORT_INFO &down = list->pEnclosure->widePortInfo[1];
    EXPECT_EQ(down.localPortType, QVEL_SAS_DOWNLINK);
    EXPECT_EQ(down.targetPhyUsage, QVEL_SAS_PHY_WIDE_PORT1);
    EXPECT_EQ(down.targetPortType, QVEL_SAS_UPLINK);
    EXPECT_EQ(down.targetUnique, kUnit2);
    (void)next;

    // An attached expander nobody knows fails the entries.
    auto stray = Phys(36);
    // No expander in the tree has this address, so there is no spec to find the remote phys in.
    AttachWidePort(stray, 20, 3, 0x5000000000000999ULL, 16);
    fake.SetPhys(kUnit, stray);
    // The same flag can be passed again, as Fill clears it before the call. The new table has
    // replaced the earlier one for this address.
    List again = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "Failed to get remote expander's phy spec."), 4);
    EXPECT_EQ(again->pEnclosure->widePortInfo[1].targetUnique, 0u);
}

TEST_F(ExpanderFillTest, CacheSlotsAndSlotsBeyondTheModel) {
    // A KT52740qe+ expander: phy 23 is SSD_CACHE2.
    sandbox::SysfsExpander kt = tree.AddExpander(host, {0}, Model("KT52740qe+", kUnit2));
    // Phys that lead to cache slots go to cacheId and not to diskId, again at the slot number less
    // one. SSD_CACHE2 is therefore index 1, and the empty first cache slot stays 0.
    auto ktPhys = Phys(28);
    tree.AddDisk(kt, 23, 31, 0x5000c50000000031ULL);
    tree.AddDisk(kt, 16, 32, 0x5000c50000000032ULL);  // DISK1
    Attach(ktPhys, 23, 1, 0x5000c50000000031ULL);
    Attach(ktPhys, 16, 1, 0x5000c50000000032ULL);
    fake.SetPhys(kUnit2, ktPhys);
    int flag = 0;
    List list = Fill(QVEL_KT52740qep, {kt.name}, &flag);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(list->pEnclosure->cacheMax, 2);
    EXPECT_EQ(list->pEnclosure->cacheId[0], 0);
    EXPECT_EQ(list->pEnclosure->cacheId[1], 31);
    EXPECT_EQ(list->pEnclosure->diskId[0], 32);

    // A VB7054sas expander (phy 1 is DISK13) in an enclosure of 12 slots.
    tree.AddDisk(unit, 1, 13, 0x5000c50000000013ULL);
    Attach(phys, 1, 1, 0x5000c50000000013ULL);
    fake.SetPhys(kUnit, phys);
    // Changing the product makes the expander use the VB7054sas phy spec, while the enclosure
    // record is still created for VB4854sas with its 12 slots.
    tree.SetAttr(unit.class_dir + "/product_id", "VB7054sas\n");
    List small = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    // Without this identity phy 1 would not mean DISK13 and the range check would not be reached.
    ASSERT_EQ(small->pEnclosure->expanderInfoList->expanderID, QVEL_EXPANDER_ID_VB7054sas);
    // DISK13 gives index 12, but the valid indexes are 0 to 11, so the disk is logged and dropped
    // and no other slot is touched.
    for (int i = 0; i < small->pEnclosure->diskMax; ++i) EXPECT_EQ(small->pEnclosure->diskId[i], 0);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp",
                         "diskIdx:12 of diskId:13 exceeds diskMax:12 in enclosure 0, please check enclosure hw spec, "
                         "model:Quarvell-VB4854sas"),
              1);
}

TEST_F(ExpanderFillTest, DiskNotInPhyListOrWithoutAddressIsPassedOver) {
    sandbox::SysfsDisk d = tree.AddDisk(unit, 24, 5, 0x5000c50000000005ULL);
    tree.AddDisk(unit, 25, 6, 0x5000c50000000006ULL);  // not in the phy list
    Attach(phys, 24, 1, 0x5000c50000000005ULL);
    fake.SetPhys(kUnit, phys);
    // The disk on phy 24 is in the phy list but can no longer be matched, because its address is
    // gone from sysfs. The one on phy 25 has an address that no phy reports.
    tree.RemoveAttr(d.scsi_dir + "/sas_address");
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    // Neither case marks the list as not ready, and only the unreadable address is logged.
    EXPECT_EQ(flag, 0);
    for (int i = 0; i < list->pEnclosure->diskMax; ++i) EXPECT_EQ(list->pEnclosure->diskId[i], 0);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "QVELEnclosureSASAddressGet() failed. DiskAddressPath:"), 1);
    EXPECT_EQ(EnclosureDiskStatusGet(nullptr, list->pEnclosure->expanderInfoList, nullptr), -1);
    EXPECT_EQ(EnclosureDiskStatusGet(list->pEnclosure, nullptr, nullptr), -1);
    // The third pointer may be null, unlike the first two.
    EXPECT_EQ(EnclosureDiskStatusGet(list->pEnclosure, list->pEnclosure->expanderInfoList, nullptr), 0);
}

TEST_F(ExpanderFillTest, FailingSmpReadOfOneExpanderLeavesTheOthers) {
    const uint64_t slaveAddress = 0x500000000000c000ULL;
    sandbox::SysfsExpander slave =
        tree.AddExpander(unit, {0, 1, 2, 3}, Model("8R95: Edge-L", slaveAddress, "TEB 34H"));  // GC5197 slave 1
    tree.AddDisk(slave, 2, 21, 0x5000c50000000021ULL);  // DISK3
    auto slavePhys = Phys(28);
    Attach(slavePhys, 2, 1, 0x5000c50000000021ULL);
    fake.SetPhys(slaveAddress, slavePhys);
    tree.AddDisk(unit, 24, 5, 0x5000c50000000005ULL);
    Attach(phys, 24, 1, 0x5000c50000000005ULL);
    fake.SetPhys(kUnit, phys);
    // Reads follow the order of the expander list, so the first one belongs to the master, which
    // is named first in the Fill below.
    fake.FailSmp(1, fakes::SmpFault{-1});  // the master's read
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name, slave.name}, &flag);
    EXPECT_EQ(flag, 1);
    // Disk 21 sits on the slave's DISK3, index 2, and is still found. The master's disk 5 would
    // have been at index 9, which stays empty because its phy list was never read.
    EXPECT_EQ(list->pEnclosure->diskId[2], 21);
    EXPECT_EQ(list->pEnclosure->diskId[9], 0);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp",
                         "QVELSMPExpanderPhyEnum() failed. ExpanderAddress:500000000000a000"),
              1);
}

TEST_F(ExpanderFillTest, EmptyPhyListAndNullArguments) {
    // The expander has a table, but one without phys, which counts as a problem and sets the flag
    // instead of passing for an enclosure with nothing attached.
    fake.SetPhys(kUnit, {});
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "EnclosurePortStatusGet() failed. [0x0D00"), 1);
    EXPECT_EQ(QVELEnclosureExpanderDiskInfoFill(nullptr, &flag), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELEnclosureExpanderDiskInfoFill(list.get(), nullptr), -1);
}

TEST_F(ExpanderFillTest, WidePortBeyondTheEnclosureIsRefused) {
    // A VB4850sas expander (four wide ports) in an enclosure of two.
    tree.SetAttr(unit.class_dir + "/product_id", "VB4850sas\n");
    // Phys 12-15 form the fourth wide port of this expander, but the enclosure record has room for
    // two ports. Port 4 must be refused before it is used as an index, and each of its four phys
    // logs that.
    auto four = Phys(28);
    AttachWidePort(four, 12, 2, kUnit2, 16);  // its WIDE_PORT4
    fake.SetPhys(kUnit, four);
    int flag = 0;
    List list = Fill(QVEL_VB4854sas, {unit.name}, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(LoggedFrom("enclosure_info_get.cpp", "Wide port 4 out of range: widePortNumber:2 in enclosure 0"), 4);
}

}  // namespace
}  // namespace enclist

// The pseudo enclosure of a server whose disks hang off its host adapters:
// which adapters take part, its disk slots, and its external wide port.
#include <memory>

#include "fixture.hpp"

namespace enclist {
namespace {

using Enc = std::unique_ptr<ENCLOSURE_INFO, decltype(&QVELEnclosureInfoFree)>;

// Splits the getter's two results: the status goes out through rc and ownership of the record
// moves into the returned pointer, so the record is freed even when an ASSERT leaves a test early.
Enc PseudoEnc(int *rc) {
    // If the getter left this value in place on an empty or failing path, the null checks in the
    // tests would fail and the deleter would be run on 0x1.
    ENCLOSURE_INFO *enc = reinterpret_cast<ENCLOSURE_INFO *>(0x1);  // must be overwritten
    *rc = QVELEnclosurePseudoEncInfoGet(&enc);
    // A unique_ptr skips its deleter when it holds null, so the tests that expect no record need
    // no special case.
    return Enc(enc, QVELEnclosureInfoFree);
}

using PseudoEncTest = EnclosureTest;

TEST_F(PseudoEncTest, KnownAdaptersMakeOneRecordInHostOrder) {
    Server("LN7938-j12");
    tree.AddHost(0, kHost0, "HBX4716-2k_2");
    tree.AddHost(1, kHost1, "HBX4716-2w_0");
    // The third host is there to be skipped: the list checked below has to end after host 1, so
    // one unsupported adapter neither fails the call nor costs the other two their place.
    tree.AddHost(2, 0x5000000000000300ULL, "Eval Board");
    // Starts at -1 so that the 0 expected below can come only from the call. The test that expects
    // -1 starts from 0 for the same reason.
    int rc = -1;
    Enc enc = PseudoEnc(&rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->modelID, QVEL_LN7938);
    EXPECT_EQ(enc->isInternal, 1);
    EXPECT_EQ(enc->diskMax, 24);
    EXPECT_EQ(enc->widePortNumber, 1);
    const HBA_INFO_LIST *h = enc->HBAInfoList;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->iHostId, 0);
    EXPECT_EQ(h->address, kHost0);
    EXPECT_STREQ(h->szHostName, "host0");
    // The adapter model follows from the board name the host reports: the name ending in 2k_2
    // gives SAS3008_2 here, and the one ending in 2w_0 gives SAS3008E below.
    EXPECT_EQ(h->HBAModelID, QVEL_LN7938_SAS3008_2);
    ASSERT_NE(h->pNext, nullptr);
    EXPECT_EQ(h->pNext->iHostId, 1);
    EXPECT_EQ(h->pNext->address, kHost1);
    EXPECT_EQ(h->pNext->HBAModelID, QVEL_LN7938_SAS3008E);
    EXPECT_EQ(h->pNext->pNext, nullptr);
    EXPECT_EQ(enc->expanderInfoList, nullptr);
}

// With its one adapter skipped, the call still succeeds but yields a null record. Both log checks
// matter, since the skip must not be reported as an unknown controller either.
TEST_F(PseudoEncTest, EvalBoardIsLeftOutSilently) {
    tree.AddHost(0, kHost0, "Eval Board v2");
    int rc = -1;
    Enc enc = PseudoEnc(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(ListLog(), std::vector<std::string>{});
    EXPECT_FALSE(sandbox::SyslogContains("Unknown SAS controller"));
}

// Having no host gives the same pair as having only a skipped one, 0 and null, so a caller has to
// test the pointer as well as the status.
TEST_F(PseudoEncTest, NoSasHostGivesNoRecord) {
    int rc = -1;
    Enc enc = PseudoEnc(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(enc, nullptr);
}

TEST_F(PseudoEncTest, UnreadableHostAddressFails) {
    Server("LN7938");
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "HBX4716-2k_1");
    // Just the address attribute goes. The host directory stays, so host0 is still enumerated and
    // the failure comes from reading its address, as the logged path shows.
    tree.RemoveAttr(h.scsi_host_dir + "/host_sas_address");
    int rc = 0;
    Enc enc = PseudoEnc(&rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(LoggedFrom("enclosure_direct_host_enc_info_get.cpp",
                         "QVELEnclosureSASAddressGet() failed. HostAddrPath:/sys/class/sas_host/host0/device/"
                         "scsi_host/host0/host_sas_address"),
              1);
}

// Names are compared as text: '1' sorts before '2', which puts host10 ahead of host2. Code that
// needs numeric order can't take it from this list.
TEST_F(PseudoEncTest, HostEnumAndHwVersion) {
    tree.AddHost(10, kHost0, "Eval Board");
    tree.AddHost(2, kHost1, "Eval Board");
    PQLIBSZLIST list = QLIBCSzListAlloc(512);
    ASSERT_EQ(SASHostEnum(&list), 0);
    ASSERT_EQ(list->nItem, 2);
    EXPECT_STREQ(QLIBCSzListGet(list, 0), "host10");  // sorted by name
    EXPECT_STREQ(QLIBCSzListGet(list, 1), "host2");
    QLIBCSzListFree(list);
    EXPECT_EQ(SASHostEnum(nullptr), -1);

    char buf[128];
    // The version ends at the '-': the plus sign before it is kept and "-jumbo" is dropped.
    Server("KT63928qe+-jumbo");
    ASSERT_EQ(QVELEnclosureHwVersionGet(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "KT63928qe+");
    EXPECT_EQ(QVELEnclosureHwVersionGet(nullptr, 16), -1);
    EXPECT_EQ(QVELEnclosureHwVersionGet(buf, 0), -1);
    // With the proc file gone the buffer and size are valid again, so this -1 comes from the read.
    // The count of 1 also shows that the two refused calls above don't log this line.
    sandbox::RemoveAll("/proc/sys/kernel/qvel_hw_version");
    EXPECT_EQ(QVELEnclosureHwVersionGet(buf, sizeof(buf)), -1);
    EXPECT_EQ(LoggedFrom("enclosure_hw_version_get.cpp", "Fail to get model name from /proc/sys/kernel/qvel_hw_version."), 1);
}

// An empty glob is logged but isn't an error: the call returns 0 and the list stays empty.
TEST_F(PseudoEncTest, SasHostEnumWithoutHostsLogsAndSucceeds) {
    PQLIBSZLIST list = QLIBCSzListAlloc(512);
    EXPECT_EQ(SASHostEnum(&list), 0);
    EXPECT_EQ(list->nItem, 0);
    QLIBCSzListFree(list);
    EXPECT_EQ(LoggedFrom("enclosure_host_enum.cpp", "failed to use glob to find disk path:/sys/class/sas_host/host*"), 1);
}

// Disk slots from the adapters' phys.
class HostDiskTest : public EnclosureTest {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests below can use enc without
    // checking it.
    void SetUp() override {
        EnclosureTest::SetUp();
        Server("LN7938");
        ASSERT_EQ(QVELEnclosureInfoInit(&enc, QVEL_LN7938), 0);
    }
    void TearDown() override { QVELEnclosureInfoFree(enc); }
    // Null until SetUp fills it. gtest runs TearDown even after a failed SetUp, so the pointer
    // needs a defined value from the start.
    ENCLOSURE_INFO *enc = nullptr;
};

TEST_F(HostDiskTest, DiskPhysFillSlots) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "HBX4716-2k_1");  // DISK17..DISK24
    // The arguments after the host are the phy, the disk number and the disk's address. Phy 0 of
    // this adapter is DISK17, so disk number 4 must land in diskId[16]; phy 7 is DISK24, so 12
    // lands in diskId[23].
    tree.AddDisk(h, 0, 4, 0x5000c50000000004ULL);
    tree.AddDisk(h, 7, 12, 0x5000c5000000000cULL);
    ASSERT_EQ(HostDiskStatusGet(enc, 0, QVEL_LN7938_SAS3008_1), 0);
    for (int i = 0; i < enc->diskMax; ++i) {
        SCOPED_TRACE(i);
        // Every slot is checked, not just the two filled ones, so a disk written to a second slot
        // would show. Zero marks an empty slot.
        EXPECT_EQ(enc->diskId[i], i == 16 ? 4 : i == 23 ? 12 : 0);
    }
    EXPECT_EQ(ListLog(), std::vector<std::string>{});
    EXPECT_EQ(HostDiskStatusGet(nullptr, 0, QVEL_LN7938_SAS3008_1), -1);
    EXPECT_EQ(HostDiskStatusGet(enc, 5, QVEL_LN7938_SAS3008_1), 0);  // no such host: nothing found
}

TEST_F(HostDiskTest, DiskOnDiskNonePhyIsUnknown) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "HBX4716-2w_0");  // phys 0-3 DISK_NONE
    // Phy 1 has no slot on this adapter. The disk is logged and dropped, the call still returns 0
    // and no diskId entry changes.
    tree.AddDisk(h, 1, 9, 0x5000c50000000009ULL);
    ASSERT_EQ(HostDiskStatusGet(enc, 0, QVEL_LN7938_SAS3008E), 0);
    for (int i = 0; i < enc->diskMax; ++i) EXPECT_EQ(enc->diskId[i], 0);
    EXPECT_EQ(LoggedFrom("enclosure_direct_host_enc_info_get.cpp",
                         "Unknown DiskIdx: diskIdx:6 of diskId:9 diskMax:24 in host 0, model:Quarvell-LN7938"),
              1);
}

TEST_F(HostDiskTest, DiskWithoutHostPhyIsPassedOver) {
    sandbox::SysfsHost h = tree.AddHost(0, kHost0, "HBX4716-2k_2");
    sandbox::SysfsDisk lost = tree.AddDisk(h, 3, 7, 0x5000c50000000007ULL);
    // This disk comes after the lost one, so finding it in diskId[5] proves that the walk goes on
    // past a disk whose phy can't be found.
    tree.AddDisk(h, 5, 8, 0x5000c50000000008ULL);
    // The phy links of the lost disk's port are gone.
    tree.RemoveAttr(lost.scsi_dir + "/../../../phy-0:3");
    ASSERT_EQ(HostDiskStatusGet(enc, 0, QVEL_LN7938_SAS3008_2), 0);
    EXPECT_EQ(enc->diskId[3], 0);
    EXPECT_EQ(enc->diskId[5], 8);
    EXPECT_EQ(LoggedFrom("enclosure_direct_host_enc_info_get.cpp",
                         "failed to use glob to find disk path:/sys/block/sas7/device/../../../phy-*"),
              1);
}

TEST_F(HostDiskTest, RemotePhyLookup) {
    sandbox::SysfsHost h = tree.AddHost(1, kHost1, "HBX4716-2w_0");
    // Phys 4 to 7 of host 1 lead to this expander. The lookup needs both sides: the host's link to
    // the expander, and the expander's own phy list, which has to name the host.
    sandbox::SysfsExpander x = tree.AddExpander(h, {4, 5, 6, 7}, Model("VB4854sas", kUnit));
    auto phys = Phys(36);
    AttachWidePort(phys, 16, 1, kHost1, 4);
    fake.SetPhys(kUnit, phys);

    unsigned long long address = 0;
    // Neither start value is a result expected below, so the checks after the call prove that both
    // were written.
    int usage = -7;
    char name[64] = "untouched";
    ASSERT_EQ(HostPhyRemoteAddrGet(1, 5, &address, &usage, name), 0);
    EXPECT_EQ(address, kUnit);
    EXPECT_EQ(usage, QVEL_SAS_PHY_WIDE_PORT1);
    EXPECT_EQ(std::string(name), x.name);

    // Nothing on phy 0 of the host; an expander phy list without the host's phy.
    EXPECT_EQ(HostPhyRemoteAddrGet(1, 0, &address, &usage, name), 1);
    // The host's link to the expander is still there, but the new phy list no longer names the
    // host, so the lookup gives 1, the same as for a phy with nothing attached.
    fake.SetPhys(kUnit, Phys(36));
    EXPECT_EQ(HostPhyRemoteAddrGet(1, 4, &address, &usage, name), 1);

    // Arguments are checked before anything is written.
    std::snprintf(name, sizeof(name), "untouched");
    EXPECT_EQ(HostPhyRemoteAddrGet(1, 4, &address, nullptr, name), -1);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(HostPhyRemoteAddrGet(1, 4, nullptr, &usage, name), -1);
    EXPECT_EQ(HostPhyRemoteAddrGet(1, 4, &address, &usage, nullptr), -1);
    EXPECT_EQ(LoggedFrom("enclosure_direct_host_enc_info_get.cpp", "Failed to get host phy remote usage"), 2);

    // A failing SMP read.
    fake.FailSmp(0, fakes::SmpFault{-1});
    // A broken SMP read gives -1, where a lookup that merely found nothing gave 1, so callers can
    // tell the two apart.
    EXPECT_EQ(HostPhyRemoteAddrGet(1, 4, &address, &usage, name), -1);
    EXPECT_EQ(LoggedFrom("enclosure_direct_host_enc_info_get.cpp", "QVELSMPExpanderPhyEnum() failed."), 1);
}

// The external port's phys reach expander phys that are no wide port: the
// port step fails and marks the list, but records no last error of its own.
TEST_F(PseudoEncTest, PortOnANonWidePortPhyFailsTheStepWithoutALastError) {
    Server("LN7938");
    sandbox::SysfsHost h = tree.AddHost(1, kHost1, "HBX4716-2w_0");  // WIDE_PORT1 on phys 4-7
    tree.AddExpander(h, {4, 5, 6, 7}, Model("VB4854sas", kUnit));
    auto phys = Phys(36);
    AttachWidePort(phys, 24, 1, kHost1, 4);  // disk phys of the unit
    fake.SetPhys(kUnit, phys);
    int rc = -1;
    Enc enc = PseudoEnc(&rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(enc, nullptr);
    ENCLOSURE_LIST node{};
    node.pEnclosure = enc.get();

    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    int notAllReady = 0;
    EXPECT_EQ(QVELEnclosureHBADiskInfoFill(&node, &notAllReady), 0);
    EXPECT_EQ(notAllReady, 1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    EXPECT_EQ(LoggedFrom("enclosure_direct_host_enc_info_get.cpp", "HostPortStatusGet() failed. [0x0000"), 1);
    EXPECT_EQ(enc->widePortInfo[0].localPortType, QVEL_SAS_DOWNLINK);
    EXPECT_EQ(enc->widePortInfo[0].targetUnique, 0u);  // left as initialised
}

}  // namespace
}  // namespace enclist

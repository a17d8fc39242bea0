// The phy list of an expander from its DISCOVER LIST answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "fakes/enclosure_fake.hpp"
#include "qvel/enclosure.h"

namespace {
using fakes::EnclosureFake;
using fakes::FakePhy;
using fakes::SmpFault;

constexpr unsigned long long kExpander = 0x500605b000000100ULL;

FakePhy Disk(unsigned long long address, int phy = 0) { return FakePhy{0, 1, address, phy, 0}; }
FakePhy Vacant() { return FakePhy{0x16, 0, 0, 0, 0}; }

// Owns the list that the enumeration writes through &head, and frees it even when an ASSERT leaves
// the test early. It must not be copied, since both copies would free the same nodes.
struct PhyList {
    SMP_PHY_INFO_LIST *head = nullptr;
    ~PhyList() { QVELSMPExpanderPhyListFree(head); }
    std::vector<int> Indexes() const {
        std::vector<int> v;
        for (auto *p = head; p != nullptr; p = p->pNext) v.push_back(p->phyIndex);
        return v;
    }
};

TEST(SmpPhyEnum, ListsAttachedPhysWithTheirIndexes) {
    EnclosureFake fake;
    std::vector<FakePhy> phys;
    for (int i = 0; i < 4; ++i) phys.push_back(Disk(0x5000c50000000000ULL + i, i));
    for (int i = 4; i < 8; ++i) phys.push_back(Vacant());
    for (int i = 8; i < 12; ++i) phys.push_back(Disk(0x5000c50000000000ULL + i));
    phys.push_back({0x10, 1, 1, 0, 0});        // phy does not exist
    phys.push_back({0, 1, 2, 0, 0x80});        // virtual phy
    phys.push_back({0, 3, 0x500605b0000002ffULL, 7, 0x81});  // not exactly 0x80: kept
    fake.SetPhys(kExpander, phys);

    PhyList list;
    ASSERT_EQ(QVELSMPExpanderPhyEnum(kExpander, &list.head), 0);
    EXPECT_EQ(list.Indexes(), (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11, 14}));
    const SMP_PHY_INFO_LIST *first = list.head;
    EXPECT_EQ(first->attachedSasAddress, 0x5000c50000000000ULL);
    EXPECT_EQ(first->attachedDeviceType, 1);
    const SMP_PHY_INFO_LIST *last = first;
    while (last->pNext != nullptr) last = last->pNext;
    EXPECT_EQ(last->attachedSasAddress, 0x500605b0000002ffULL);
    EXPECT_EQ(last->attachedPhyId, 7);
    EXPECT_EQ(last->attachedDeviceType, 3);

    // The request: DISCOVER LIST of every phy from 0, 40 short descriptors.
    ASSERT_EQ(fake.SmpOpens().size(), 1u);
    EXPECT_EQ(fake.SmpOpens()[0].devicePath, "/dev/mpt2ctl");
    EXPECT_EQ(fake.SmpOpens()[0].interfaceName, "mpt");
    EXPECT_EQ(fake.SmpOpens()[0].sasAddress, kExpander);
    ASSERT_EQ(fake.SmpSends().size(), 1u);
    std::vector<unsigned char> expected(32);
    expected[0] = 0x40, expected[1] = 0x20, expected[2] = 0xFF, expected[3] = 6, expected[9] = 40, expected[11] = 1;
    EXPECT_EQ(fake.SmpSends()[0].request, expected);
    EXPECT_EQ(fake.SmpSends()[0].responseRoom, 1028);
    EXPECT_EQ(fake.Calls(EnclosureFake::Call::SmpClose), 1);
    ASSERT_EQ(fake.Mknods().size(), 1u);
    EXPECT_EQ(fake.Mknods()[0].path, "/dev/mpt2ctl");
    EXPECT_EQ(fake.Mknods()[0].mode, mode_t(S_IFCHR | 0644));
    EXPECT_EQ(fake.Mknods()[0].dev, makedev(10, 221));
}

TEST(SmpPhyEnum, NothingAttachedLeavesTheListPointerAsItWas) {
    EnclosureFake fake;
    fake.SetPhys(kExpander, std::vector<FakePhy>(8, Vacant()));
    // Nothing is written when no phy is attached, so callers must set their pointer to null before
    // the call, or they would walk or free a stray value. PhyList can't be used here because its
    // destructor would free the 0x1.
    auto *sentinel = reinterpret_cast<SMP_PHY_INFO_LIST *>(0x1);
    SMP_PHY_INFO_LIST *list = sentinel;
    EXPECT_EQ(QVELSMPExpanderPhyEnum(kExpander, &list), 0);
    EXPECT_EQ(list, sentinel);
}

TEST(SmpPhyEnum, BadArgumentsTouchNothing) {
    EnclosureFake fake;
    // The expander would answer if asked, so the -1 results below come from the arguments alone.
    fake.SetPhys(kExpander, {Disk(1)});
    SMP_PHY_INFO_LIST *list = nullptr;
    EXPECT_EQ(QVELSMPExpanderPhyEnum(0, &list), -1);
    EXPECT_EQ(QVELSMPExpanderPhyEnum(kExpander, nullptr), -1);
    EXPECT_TRUE(fake.Mknods().empty());
    EXPECT_TRUE(fake.SmpOpens().empty());
    QVELSMPExpanderPhyListFree(nullptr);
}

TEST(SmpPhyEnum, AFailedOpenFails) {
    EnclosureFake fake;
    fake.SetPhys(kExpander, {Disk(1)});
    // Fails the first open, once. No request may be sent on a target that didn't open.
    fake.Fail(EnclosureFake::Call::SmpOpen, 1, 1, -1);
    SMP_PHY_INFO_LIST *list = nullptr;
    EXPECT_EQ(QVELSMPExpanderPhyEnum(kExpander, &list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(fake.Calls(EnclosureFake::Call::SmpSend), 0);
}

// Every bad answer fails after the target is closed; the ones with a line print it.
TEST(SmpPhyEnum, BadAnswersFailWithTheirLine) {
    // line is the exact stderr text the answer must cause. It is empty for a function result other
    // than 0, which fails without printing.
    struct Case {
        const char *name;
        SmpFault fault;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"send", {.sendResult = -1},
         "smp_send_req failed, res=-1\n    try adding '-v' option for more debug\n"},
        {"transport", {.transportError = 3}, "smp_send_req transport_error=3\n"},
        {"short", {.actualLength = 3}, "response too short, len=3\n"},
        {"frame", {.frameType = 0x40}, "expected SMP frame response type, got=0x40\n"},
        {"function", {.function = 0x10}, "Expected function code=0x20, got=0x10\n"},
        {"result", {.functionResult = 2}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnclosureFake fake;
        fake.SetPhys(kExpander, {Disk(1)});
        // The number says which send is affected, counted from 1. Each case has a new fake, so it
        // is always the first.
        fake.FailSmp(1, c.fault);
        SMP_PHY_INFO_LIST *list = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(QVELSMPExpanderPhyEnum(kExpander, &list), -1);
        // Compares the whole captured text, so an extra line fails the case too. Fetching it also
        // ends the capture, which has to happen before the next case starts one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(fake.Calls(EnclosureFake::Call::SmpClose), 1);
    }
}

// Descriptors are read only as far as the bytes that came back cover them.
TEST(SmpPhyEnum, ATruncatedAnswerGivesOnlyTheWholeDescriptors) {
    EnclosureFake fake;
    std::vector<FakePhy> phys;
    for (int i = 0; i < 12; ++i) phys.push_back(Disk(0x100 + i));
    fake.SetPhys(kExpander, phys);
    // 48 header bytes, two whole descriptors of 24 and 23 bytes of a third, 119 in all. One byte
    // short is enough to drop the third.
    fake.FailSmp(1, {.actualLength = 48 + 24 * 2 + 23});
    PhyList list;
    ASSERT_EQ(QVELSMPExpanderPhyEnum(kExpander, &list.head), 0);
    EXPECT_EQ(list.Indexes(), (std::vector<int>{0, 1}));

    // A count above the 40 asked for reads no further than 40.
    std::vector<FakePhy> many;
    for (int i = 0; i < 42; ++i) many.push_back(Disk(0x200 + i));
    fake.SetPhys(kExpander, many);
    // The same fake has already answered one request, so this is send 2. The answer claims 42
    // descriptors, and going by that count would read past the space for the 40 requested.
    fake.FailSmp(2, {.descriptorCount = 42});
    PhyList capped;
    ASSERT_EQ(QVELSMPExpanderPhyEnum(kExpander, &capped.head), 0);
    EXPECT_EQ(capped.Indexes().size(), 40u);
}
}  // namespace

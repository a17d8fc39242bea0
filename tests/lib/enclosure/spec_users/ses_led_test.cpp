// Disk LEDs of expander enclosures through SES, by the expander spec's slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/enclosure_fake.hpp"
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
using fakes::EnclosureFake;
using fakes::SesPages;

// Drives disk LEDs through SES and checks the control pages that reach the faked device.
// SesEnclosure builds an enclosure with one master expander at sg3, hands its SES pages to the
// fake, and finds a slot's four bytes again in a page that was sent. The tests go from the mapping
// of disk order to slot, through the bytes for each LED state, to the refusals and their log
// lines. The fake has to outlive the calls, since it stands behind the device and collects the
// pages.
struct SesEnclosure {
    EXPANDER_INFO_LIST master{};
    ENCLOSURE_INFO enc{};
    SesPages pages;
    int slots;
    SesEnclosure(QVEL_SAS_ENC_MODEL_ID model, QVEL_SAS_EXPANDER_MODEL_ID expander, EnclosureFake &fake) {
        master.master = TRUE;
        master.expanderID = expander;
        std::snprintf(master.szExpanderDevNode, sizeof master.szExpanderDevNode, "sg3");
        enc.modelID = model;
        // Two disks, so setting all LEDs sends two pages.
        enc.diskMax = 2;
        enc.expanderInfoList = &master;
        // QVELEnclosureDiskLedSet and QVELEnclosureDiskLedSetAll go through these stored pointers,
        // while the ByModel calls choose by modelID.
        enc.fpQVELSetEncDisks = SESSetEncDisks;
        enc.fpQVELSetAllEncDisks = SESSetAllEncDisks;
        // The index of the added element type is kept, because Sent needs it to compute offsets.
        slots = pages.Type(0x17, 60);
        fake.SetSes("/dev/sg3", pages);
    }
    // Array device slot element `slot` (1 for the first) in the control page sent.
    SesPages::Element Sent(const EnclosureFake &fake, size_t page, int slot) const {
        // at() throws when fewer pages were sent, so a missing page fails the test instead of
        // reading past the end.
        const auto &bytes = fake.ControlPages().at(page).page;
        // StatusOffset counts elements from 0, so slot 1 becomes element 0. The same offset serves
        // for the control page.
        const int at = pages.StatusOffset(slots, slot - 1);
        return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }
};

// Slots are 1-based positions in the spec's array device map; the KT52740qe+
// map has the two cache slots between the disks (4 and 8).
TEST(SesDiskLed, OrderToElementFollowsTheSpec) {
    struct Case {
        QVEL_SAS_EXPANDER_MODEL_ID id;
        int order, slot;
    };
    // On the KT52740qep, disks 1 to 3 keep their number, disk 4 skips cache slot 4 and lands on 5,
    // and disk 10 skips slots 4 and 8 and lands on 12. Order 0, an order past the last disk (13 on
    // the VB4854sas) and a model without a spec give -1.
    for (const Case &c : {Case{QVEL_EXPANDER_ID_VB4854sas, 1, 1}, Case{QVEL_EXPANDER_ID_VB4854sas, 12, 12},
                          Case{QVEL_EXPANDER_ID_VB4850sas, 2, 2}, Case{QVEL_EXPANDER_ID_KT52740qep, 3, 3},
                          Case{QVEL_EXPANDER_ID_KT52740qep, 4, 5}, Case{QVEL_EXPANDER_ID_KT52740qep, 10, 12},
                          Case{QVEL_EXPANDER_ID_VB4854sas, 0, -1}, Case{QVEL_EXPANDER_ID_VB4854sas, 13, -1},
                          Case{QVEL_EXPANDER_ID_VB4854sas, 61, -1}, Case{QVEL_EXPANDER_ID_MAX, 1, -1}})
        EXPECT_EQ(QVELEnclosureDiskOrderToArrayElementIndex(c.id, c.order), c.slot)
            << "expander " << c.id << " order " << c.order;
}

// Green solid is "do not remove" on the blink models through the model's path,
// "request ident" otherwise and through the stored function.
TEST(SesDiskLed, BlinkModelsAndOthers) {
    struct Case {
        QVEL_SAS_ENC_MODEL_ID model;
        QVEL_SAS_EXPANDER_MODEL_ID expander;
        bool byModel;
        unsigned char byte2;
    };
    // The VB4854sas pair shows that the path decides and not only the model: the same unit gets
    // 0x40 by model and 0x02 through the stored function. The VB4850sas gets 0x02 both ways.
    for (const Case &c : {Case{QVEL_VB4854sas, QVEL_EXPANDER_ID_VB4854sas, true, 0x40},
                          Case{QVEL_VB4854sas, QVEL_EXPANDER_ID_VB4854sas, false, 0x02},
                          Case{QVEL_VB4850sas, QVEL_EXPANDER_ID_VB4850sas, true, 0x02},
                          Case{QVEL_VB4850sas, QVEL_EXPANDER_ID_VB4850sas, false, 0x02}}) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << (c.byModel ? " by model" : " stored"));
        // A new fake for each case, so page 0 belongs to that case.
        EnclosureFake fake;
        SesEnclosure s(c.model, c.expander, fake);
        // Sent below looks at slot 1, which is right only while disk 1 maps to slot 1.
        ASSERT_EQ(QVELEnclosureDiskOrderToArrayElementIndex(c.expander, 1), 1);
        const int rc = c.byModel ? QVELEnclosureDiskLedSetByModel(&s.enc, 1, DISK_LED_GREEN_SOLID)
                                 : QVELEnclosureDiskLedSet(&s.enc, 1, DISK_LED_GREEN_SOLID);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(fake.ControlPages().size(), 1u);
        EXPECT_EQ(fake.ControlPages()[0].path, "/dev/sg3");
        // All four bytes are compared, so a stray bit in another byte fails as well.
        EXPECT_EQ(s.Sent(fake, 0, 1), (SesPages::Element{0x80, 0, c.byte2, 0}));
    }
}

TEST(SesDiskLed, StatesAndFailures) {
    EnclosureFake fake;
    SesEnclosure s(QVEL_VB4850sas, QVEL_EXPANDER_ID_VB4850sas, fake);
    // Blinking states are refused on this path, and the log gives the state's number.
    for (QVEL_DISK_LED state : {DISK_LED_ORANGE_BLINK, DISK_LED_GREEN_BLINK}) {
        EXPECT_EQ(SESSetEncDisks(&s.enc, 1, state), -1);
        EXPECT_TRUE(sandbox::SyslogContains("enclosure_disk_led_set.cpp:"));
        EXPECT_TRUE(sandbox::SyslogContains("Invalid arg:" + std::to_string(state) + "["));
    }
    // The refusal comes before the device is opened.
    EXPECT_TRUE(fake.Opens().empty());

    ASSERT_EQ(SESSetAllEncDisks(&s.enc, DISK_LED_ORANGE_SOLID), 0);
    ASSERT_EQ(fake.ControlPages().size(), 2u);
    EXPECT_EQ(s.Sent(fake, 0, 1), (SesPages::Element{0x80, 0, 0, 0x20}));  // one page per disk
    // The second page carries disk 2 in slot 2.
    EXPECT_EQ(s.Sent(fake, 1, 2), (SesPages::Element{0x80, 0, 0, 0x20}));

    // Disk 61 has no slot in the map, so the lookup fails.
    EXPECT_EQ(SESSetEncDisks(&s.enc, 61, DISK_LED_OFF), -1);
    EXPECT_TRUE(sandbox::SyslogContains("faied to get corresponding sesElement of disk:61"));

    // The failed open is logged at two levels: the SES call names the path and disk order 1, then
    // the set-all function reports its own failure.
    fake.Fail(EnclosureFake::Call::Open, 1, -1, -1);
    EXPECT_EQ(QVELEnclosureDiskLedSetAllByModel(&s.enc, DISK_LED_OFF), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELSESDiskLedSet() failed. path:/dev/sg3 order:1, status:0["));
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_disk_led_set_all.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Set enclosure disk led failed. ["));
}

TEST(DiskLedRecord, NullEnclosureAndMissingFunctions) {
    // A zeroed record has null function pointers, which the two stored-function calls must catch
    // before they jump through them.
    ENCLOSURE_INFO enc{};
    EXPECT_EQ(QVELEnclosureDiskLedSet(&enc, 1, DISK_LED_OFF), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureDiskLedSet null fuction."));
    EXPECT_EQ(QVELEnclosureDiskLedSetAll(&enc, DISK_LED_OFF), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureDiskLedSetAll Null fuction."));
    using One = int (*)(ENCLOSURE_INFO *, int, QVEL_DISK_LED);
    using All = int (*)(ENCLOSURE_INFO *, QVEL_DISK_LED);
    // Every single-disk entry point has to reject a null enclosure itself and set the error code,
    // whichever path it belongs to.
    for (One f : {One(QVELEnclosureDiskLedSet), One(QVELEnclosureDiskLedSetByModel), One(SESSetEncDisks),
                  One(HostSetEncDisks), One(EnclosureDiskLedSetWithModelBlink)}) {
        EXPECT_EQ(f(nullptr, 1, DISK_LED_OFF), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    for (All f : {All(QVELEnclosureDiskLedSetAll), All(QVELEnclosureDiskLedSetAllByModel), All(SESSetAllEncDisks),
                  All(HostSetAllEncDisks), All(EnclosureDiskLedSetAllWithModelBlink)}) {
        EXPECT_EQ(f(nullptr, DISK_LED_OFF), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    // Takes a fourth argument, so it does not fit the One signature and is called on its own.
    EXPECT_EQ(EnclosureDiskLedSetBySES(nullptr, 1, DISK_LED_OFF, FALSE), -1);
}
}  // namespace

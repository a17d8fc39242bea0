// Disk LEDs of pseudo enclosures (the disk driver's request) and the record's
// LED functions.
#include <gtest/gtest.h>

#include <vector>

#include "fakes/enclosure_fake.hpp"
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
using fakes::EnclosureFake;

// A minimal record over a vector of disk numbers, one per slot, with 0 for an empty slot.
// enc.diskId points into the vector's own buffer, so a write to disks is seen through enc at once,
// but resizing the vector or copying the struct would leave the pointer on the wrong buffer.
struct PseudoEnclosure {
    std::vector<int> disks;
    ENCLOSURE_INFO enc{};
    explicit PseudoEnclosure(std::vector<int> d) : disks(std::move(d)) {
        enc.blPseudoEnc = TRUE;
        enc.diskMax = static_cast<int>(disks.size());
        enc.diskId = disks.data();
        // The record's general LED functions reach the host versions through these two pointers.
        enc.fpQVELSetEncDisks = HostSetEncDisks;
        enc.fpQVELSetAllEncDisks = HostSetAllEncDisks;
    }
};

TEST(HostDiskLed, OneSlot) {
    EnclosureFake fake;
    fake.AddDevice("/dev/sas7");
    PseudoEnclosure p({0, 7});
    // Slots count from 1, so order 2 reads disks[1], which is 7, and the request goes to
    // /dev/sas7.
    EXPECT_EQ(QVELEnclosureDiskLedSet(&p.enc, 2, DISK_LED_ORANGE_BLINK), 0);
    ASSERT_EQ(fake.Ioctls().size(), 1u);
    EXPECT_EQ(fake.Ioctls()[0].path, "/dev/sas7");
    EXPECT_EQ(fake.Ioctls()[0].request, 0x1293u);
    EXPECT_EQ(fake.Ioctls()[0].arg, 3u);
    EXPECT_EQ(fake.OpenDescriptors(), 0);

    EXPECT_EQ(HostSetEncDisks(&p.enc, 1, DISK_LED_GREEN_SOLID), 0);  // empty slot
    EXPECT_EQ(fake.Ioctls().size(), 1u);
    // The two values just outside the valid range of 1 to 2 for a record with two slots.
    for (int order : {0, 3}) {
        EXPECT_EQ(HostSetEncDisks(&p.enc, order, DISK_LED_GREEN_SOLID), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(HostSetEncDisks(nullptr, 1, DISK_LED_OFF), -1);

    // Makes the second ioctl fail, once. The descriptor check below then covers closing the device
    // on the error path.
    fake.Fail(EnclosureFake::Call::Ioctl, 2, 1, -1);
    EXPECT_EQ(HostSetEncDisks(&p.enc, 2, DISK_LED_OFF), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_disk_led_set.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("ioctl fail on /dev/sas7 status:0"));
    EXPECT_EQ(fake.OpenDescriptors(), 0);

    p.disks[0] = 9;  // no such node
    EXPECT_EQ(HostSetEncDisks(&p.enc, 1, DISK_LED_OFF), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to open  /dev/sas9"));
}

TEST(HostDiskLed, AllSetsOnlyFilledSlotsAndGoesOnAfterAFailure) {
    EnclosureFake fake;
    for (const char *d : {"/dev/sas3", "/dev/sas5"}) fake.AddDevice(d);
    PseudoEnclosure p({3, 0, 4, 0, 5});  // /dev/sas4 does not open
    // The result is 0 although /dev/sas4 fails, so a caller learns of a single bad disk from the
    // log alone. The order logged is the slot number, 3, for index 2.
    EXPECT_EQ(QVELEnclosureDiskLedSetAll(&p.enc, DISK_LED_GREEN_SOLID), 0);
    std::vector<std::string> paths;
    for (const auto &o : fake.Opens()) paths.push_back(o.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sas3", "/dev/sas4", "/dev/sas5"}));
    ASSERT_EQ(fake.Ioctls().size(), 2u);
    EXPECT_EQ(fake.Ioctls()[1].path, "/dev/sas5");
    EXPECT_EQ(fake.Ioctls()[1].arg, 1u);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_disk_led_set_all.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("QVELSESDiskLedSet() failed  path:/dev/sas4, order:3, status:1"));
}

}  // namespace

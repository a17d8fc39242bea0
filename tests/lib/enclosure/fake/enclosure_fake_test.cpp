// The enclosure fake answers as the library expects from real devices.
#include "fakes/enclosure_fake.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg_lib.h>
#include <sys/sysmacros.h>

#include "enclosure/enclosure_devices.hpp"

namespace {
using fakes::EnclosureFake;
using fakes::SesPages;
using qvel::enclosure::Devices;

// The expected offsets follow from the sizes built here. The configuration page has an 8-byte
// header and a 40-byte enclosure descriptor, so the 4-byte type headers start at byte 48, with the
// second at byte 52.
TEST(EnclosureFake, ServesBuiltPagesAndRecordsControlPages) {
    EnclosureFake fake;
    SesPages pages;
    pages.Enclosure(40);
    const int fans = pages.Type(0x03, 2);
    const int slots = pages.Type(0x17, 3);
    // Element 1 is the second slot, and its fourth byte, 0x10, is the marker looked for in the
    // status page below.
    pages.Set(slots, 1, {0x01, 0, 0, 0x10}).Generation(7);
    fake.SetSes("/dev/sg3", pages);

    const int fd = Devices().open("/dev/sg3", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Only /dev/sg3 was given pages, so a path the fake does not know must fail to open.
    EXPECT_LT(Devices().open("/dev/sg4", O_RDONLY), 0);

    unsigned char buf[512] = {};
    int resid = -1;
    ASSERT_EQ(Devices().receiveDiag(fd, true, 1, buf, sizeof buf, &resid, false, 0), 0);
    const auto config = pages.ConfigPage();
    // The residual is the unused part of the 512-byte buffer, so it drops by exactly the size of
    // the page.
    EXPECT_EQ(resid, int(sizeof buf - config.size()));
    EXPECT_EQ(buf[0], 0x01);
    // Bytes 2 and 3 hold the big-endian page length, which leaves out the first 4 bytes of the
    // page, hence the + 4.
    EXPECT_EQ((buf[2] << 8 | buf[3]) + 4, int(config.size()));
    EXPECT_EQ(buf[8 + 2], 2);  // two type headers in the primary enclosure
    EXPECT_EQ(buf[48], 0x03);
    EXPECT_EQ(buf[49], 2);
    EXPECT_EQ(buf[52], 0x17);
    EXPECT_EQ(buf[53], 3);

    ASSERT_EQ(Devices().receiveDiag(fd, true, 2, buf, sizeof buf, &resid, false, 0), 0);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(pages.StatusOffset(fans, -1), 8);
    // The fans take one overall element and two single ones, 3 * 4 = 12 bytes after the 8-byte
    // header. The slots' overall element and slot 0 take 8 more, so slot 1 starts at byte 28.
    // Index -1 names the overall element.
    EXPECT_EQ(pages.StatusOffset(slots, 1), 8 + 12 + 8);
    EXPECT_EQ(buf[pages.StatusOffset(slots, 1) + 3], 0x10);

    // The fault covers the first send alone, so the same call succeeds when repeated.
    fake.Fail(EnclosureFake::Call::SendDiag, 1, 1, SG_LIB_CAT_NOT_READY);
    EXPECT_EQ(Devices().sendDiag(fd, 0, true, false, false, false, 0, buf, 8, false, 0), SG_LIB_CAT_NOT_READY);
    EXPECT_EQ(Devices().sendDiag(fd, 0, true, false, false, false, 0, buf, 8, false, 0), 0);
    // A failed send is recorded too, together with the result it returned.
    ASSERT_EQ(fake.ControlPages().size(), 2u);
    EXPECT_EQ(fake.ControlPages()[1].path, "/dev/sg3");
    EXPECT_EQ(fake.ControlPages()[1].page.size(), 8u);
    EXPECT_EQ(fake.ControlPages()[0].result, SG_LIB_CAT_NOT_READY);

    EXPECT_EQ(Devices().close(fd), 0);
    EXPECT_EQ(fake.OpenDescriptors(), 0);
}

TEST(EnclosureFake, AnswersDiscoverListFromThePhyTable) {
    EnclosureFake fake;
    // The first phy leads to an end device and the second carries function result 0x10, so both a
    // good and a failing descriptor are built.
    fake.SetPhys(0x5000000000000001ULL, {{0, 1, 0x5000c50000000010ULL, 3, 0}, {0x10, 0, 0, 0, 0}});
    qvel::enclosure::SmpTarget target;
    ASSERT_EQ(Devices().smpOpen("/dev/mpt2ctl", 0, "mpt", 0x5000000000000001ULL, &target, 0), 0);
    // A DISCOVER LIST request for up to 40 short descriptors starting at phy 0. Its length field
    // counts 6 dwords, and 4 header bytes + 24 + 4 CRC bytes give the 32 sent below.
    unsigned char req[32] = {0x40, 0x20, 0xFF, 6, 0, 0, 0, 0, 0, 40, 0, 1};
    unsigned char rsp[1028] = {};
    qvel::enclosure::SmpRequest r{req, 32, rsp, sizeof rsp};
    ASSERT_EQ(Devices().smpSend(&target, &r, 0), 0);
    // A 48-byte header, two 24-byte descriptors and 4 CRC bytes make 100, although 40 descriptors
    // were asked for.
    EXPECT_EQ(r.actualResponseLen, 48 + 2 * 24 + 4);
    EXPECT_EQ(rsp[0], 0x41);
    EXPECT_EQ(rsp[9], 2);
    EXPECT_EQ(rsp[48 + 2], 0x10);
    EXPECT_EQ(rsp[48 + 10], 3);
    // The last byte of the big-endian attached address ending in 0x10.
    EXPECT_EQ(rsp[48 + 19], 0x10);
    EXPECT_EQ(rsp[72 + 1], 0x10);

    // Faults are numbered from the first send of the fake, which was the good one above. A short
    // answer is still a successful call, so a caller has to check the length itself.
    fake.FailSmp(2, {.actualLength = 10});
    ASSERT_EQ(Devices().smpSend(&target, &r, 0), 0);
    EXPECT_EQ(r.actualResponseLen, 10);
    fake.FailSmp(3, {.sendResult = -1});
    EXPECT_EQ(Devices().smpSend(&target, &r, 0), -1);
    EXPECT_EQ(Devices().smpClose(&target), 0);
    ASSERT_EQ(fake.SmpOpens().size(), 1u);
    EXPECT_EQ(fake.SmpOpens()[0].interfaceName, "mpt");
    EXPECT_EQ(fake.SmpSends().size(), 3u);
}

TEST(EnclosureFake, RecordsTheLedRequestAndWriteBuffer) {
    EnclosureFake fake;
    fake.AddDevice("/dev/sas4");
    const int fd = Devices().open("/dev/sas4", O_RDWR);
    ASSERT_GE(fd, 0);
    // The third argument is a plain number carried in a pointer, and the fake records it as a
    // number without following it.
    EXPECT_EQ(Devices().ioctl(fd, 0x1293, reinterpret_cast<void *>(2UL)), 0);
    fake.Fail(EnclosureFake::Call::Ioctl, 2, -1, -1);
    EXPECT_EQ(Devices().ioctl(fd, 0x1293, reinterpret_cast<void *>(1UL)), -1);
    ASSERT_EQ(fake.Ioctls().size(), 2u);
    EXPECT_EQ(fake.Ioctls()[0].path, "/dev/sas4");
    EXPECT_EQ(fake.Ioctls()[0].request, 0x1293u);
    EXPECT_EQ(fake.Ioctls()[0].arg, 2u);

    unsigned char image[3] = {1, 2, 3};
    EXPECT_EQ(Devices().writeBuffer(fd, 0x0E, 1, 0, image, 3, true, 0), 0);
    ASSERT_EQ(fake.WriteBuffers().size(), 1u);
    EXPECT_EQ(fake.WriteBuffers()[0].mode, 0x0E);
    EXPECT_EQ(fake.WriteBuffers()[0].bufferId, 1);
    EXPECT_EQ(fake.WriteBuffers()[0].bytes, std::vector<unsigned char>({1, 2, 3}));
    Devices().close(fd);

    // The octal mode is a character device (0020000) with permissions 0644.
    EXPECT_EQ(Devices().mknod("/dev/mpt2ctl", 0020644, makedev(10, 221)), 0);
    ASSERT_EQ(fake.Mknods().size(), 1u);
    EXPECT_EQ(fake.Mknods()[0].dev, makedev(10, 221));
}
}  // namespace

/*
 * Checks how flash partitions are resized, patched, backed up and rolled back in two layouts, with
 * ordinary files in place of the /dev/mtd devices and set answers in place of the driver's ioctls.
 * An update runs in two steps: the init call matches each gBootPatchTable row with a partition
 * descriptor and an image and works out its balance, then the patch call acts on those rows. The
 * table, the erase block size, the device list and the copy progress are globals, so the fixtures
 * and tests set what they depend on before each run. Outcomes are read from the file contents, the
 * syslog, the recorded ioctls and the progress file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fakes/fake_devices.hpp"
#include "support/sandbox.hpp"
#include "updater/mtd.h"
#include "updater/progress.h"
#include "updater/updater.h"

namespace {
constexpr uint32_t kBlock = UPDT_MSYS_ERASE_BLOCK;

struct Row {
    const char *part;
    const char *file;
};

void SetTable(const std::vector<Row> &rows) {
    // Clears the computed fields as well as the names, so nothing worked out by an earlier test
    // remains in the rows.
    std::memset(gBootPatchTable, 0, sizeof(gBootPatchTable));
    for (size_t i = 0; i < rows.size(); ++i) {
        // Only the pointers are stored, so the names must outlive the table's use; the callers
        // here pass string literals.
        gBootPatchTable[i].part = rows[i].part;
        gBootPatchTable[i].file = rows[i].file;
    }
    gBootPatchCount = static_cast<int>(rows.size());
}

MTD_PARTITION_DESC Desc(const char *name, uint32_t offset, uint32_t size, uint32_t datalen) {
    MTD_PARTITION_DESC d{};
    std::snprintf(d.szName, sizeof(d.szName), "%s", name);
    d.ulOffset = offset;
    d.ulSize = size;
    d.ulDataLen = datalen;
    return d;
}

// A progress file that was never written reads as an empty string, which lets a test check that
// nothing was reported.
std::string Progress() { return sandbox::ReadFileIfExists(UPDT_PROGRESS_FILE).value_or(""); }

// ---- size adjustment (no files) --------------------------------------------

PATCH_INFO Flash(const char *part, uint32_t startBlk, uint32_t sizeBlk, int32_t balance) {
    // Start and size are given in blocks and stored in bytes. A positive balance is the number of
    // blocks a partition can spare, a negative one the number it lacks; nblock starts at 0.
    PATCH_INFO p{};
    p.part = part;
    p.file = part;
    p.start = startBlk * kBlock;
    p.size = sizeBlk * kBlock;
    p.balance = balance;
    return p;
}

TEST(MtdAdjust, NeedyRowTakesBlocksOneAtATimeAndLaterRowsMove) {
    gEraseBlockSize = kBlock;
    // Kernel lacks three blocks. Rootfs gives one (3 to 2), then RedBoot ties with it at 2 and
    // wins by coming first, then rootfs gives again. The last row is empty, with a null name, and
    // must be passed over.
    PATCH_INFO t[6] = {Flash("RedBoot", 0, 4, 2),       Flash("kernel", 4, 4, -3),
                       Flash("rootfs", 8, 6, 3),        Flash("user", 14, 2, 0),
                       Flash("FIS directory", 16, 1, 9), PATCH_INFO{}};
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(t, 6), 0);
    // Donors in turn: rootfs (3), RedBoot (2, first of the largest), rootfs.
    EXPECT_EQ(t[0].nblock, -1);
    // nblock is the signed change in blocks; the donors' -1 and -2 add up to the 3 gained here, so
    // the total size stays the same.
    EXPECT_EQ(t[1].nblock, 3);
    EXPECT_EQ(t[2].nblock, -2);
    EXPECT_EQ(t[3].nblock, 0);
    EXPECT_EQ(t[4].nblock, 0);  // fixed: never a donor
    EXPECT_EQ(t[1].balance, 0);
    // Each start follows from the sizes before it: 0 + 3 = 3, 3 + 7 = 10, 10 + 4 = 14. From user
    // onwards the starts are the old ones, since the blocks moved only among the rows before it.
    EXPECT_EQ((std::vector<uint32_t>{t[0].start, t[1].start, t[2].start, t[3].start, t[4].start}),
              (std::vector<uint32_t>{0, 3 * kBlock, 10 * kBlock, 14 * kBlock, 16 * kBlock}));
    EXPECT_EQ((std::vector<uint32_t>{t[0].size, t[1].size, t[2].size, t[3].size}),
              (std::vector<uint32_t>{3 * kBlock, 7 * kBlock, 4 * kBlock, 2 * kBlock}));
    // A row needs rewriting once its start or size changes, even without a new image; user kept
    // both and stays 0.
    EXPECT_EQ((std::vector<int>{t[0].fneedupdate, t[1].fneedupdate, t[2].fneedupdate, t[3].fneedupdate}),
              (std::vector<int>{1, 1, 1, 0}));
}

TEST(MtdAdjust, NoSpareBlockFails) {
    gEraseBlockSize = kBlock;
    struct Case {
        std::vector<PATCH_INFO> rows;
    };
    const Case cases[] = {
        {{Flash("RedBoot", 0, 4, 0), Flash("kernel", 4, 4, -1), Flash("rootfs", 8, 4, 0)}},
        // Only fixed partitions and RedBoot.msys have blocks to spare, row 0 among them.
        {{Flash("vendor", 0, 4, 5), Flash("kernel", 4, 4, -1), Flash("RedBoot.msys", 8, 4, 3),
          Flash("RedBoot Config", 12, 1, 1)}},
    };
    // Taken by value because the adjustment writes to the rows even when it fails.
    for (auto c : cases) {
        EXPECT_EQ(ErrUPDTAdjustPartitionSize(c.rows.data(), static_cast<int>(c.rows.size())), -1);
        for (const auto &r : c.rows) {
            if (r.balance >= 0) {
                // A failed run may already have taken blocks from a donor, so the check is only
                // that no row with enough room has grown.
                EXPECT_LE(r.nblock, 0);
            }
        }
    }
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(nullptr, 3), -1);
}

TEST(MtdLookup, NamesAreCaseless) {
    MTD_PARTITION_DESC d[3] = {Desc("RedBoot", 0, 1, 0), Desc("FIS directory", 1, 1, 0), Desc("Kernel", 2, 1, 0)};
    EXPECT_EQ(GetIdxByName("kernel", d, 3), 2);
    EXPECT_EQ(GetIdxByName("fis DIRECTORY", d, 3), 1);
    EXPECT_EQ(GetIdxByName("rootfs", d, 3), -1);
    EXPECT_EQ(GetIdxByName(nullptr, d, 3), -1);
    EXPECT_EQ(GetIdxByName("kernel", nullptr, 3), -1);
    EXPECT_TRUE(UPDTIsFixedPartition("VENDOR"));
    EXPECT_TRUE(UPDTIsFixedPartition("redboot config"));
    // RedBoot.msys can't donate blocks either, as the test above shows, but that rule is separate
    // from the list of fixed partitions.
    EXPECT_FALSE(UPDTIsFixedPartition("RedBoot.msys"));
    EXPECT_FALSE(UPDTIsFixedPartition(nullptr));

    UPDTMtdDeviceClear();
    ASSERT_EQ(UPDTMtdDeviceAdd("Kernel", "/dev/mtd2"), 0);
    EXPECT_STREQ(SzUPDTGetDeviceByName("KERNEL"), "/dev/mtd2");
    EXPECT_EQ(SzUPDTGetDeviceByName("rootfs"), nullptr);
    EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
    // A name that doesn't fit the row is refused rather than cut, since a cut name could no longer
    // be found by its full spelling.
    EXPECT_EQ(UPDTMtdDeviceAdd("a name far too long for a row", "/dev/mtd3"), -1);
    UPDTMtdDeviceClear();
}

// ---- sandboxed: stand-in flash devices, the patch directory, dd ------------

class MtdSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests write to /dev/mtd paths and replace system programs, so this has to hold
        // before anything else is done.
        ASSERT_TRUE(sandbox::Inside());
        std::snprintf(gszPatchDir, sizeof(gszPatchDir), "%s", "/tmp/patch");
        gIsGroupUpdate = 0;
        sandbox::MakeDirs("/tmp/patch");
        UPDTMtdDeviceClear();
        // A total of 0 turns progress reports off until a test or the code under test sets one.
        UPDTSetCopyProgress(0, 0);
        sandbox::ClearSyslog();
    }
    void TearDown() override { UPDTMtdDeviceClear(); }
    static std::string Dev(int i) { return "/dev/mtd" + std::to_string(i); }
};

// Single-system layout: 8 partitions of 2 erase blocks, each holding 100 bytes.
class MsysFlash : public MtdSandbox {
protected:
    void SetUp() override {
        MtdSandbox::SetUp();
        // Row i belongs to descriptor i, and its image would be /tmp/patch/f<i>; a test creates
        // just the images it wants the patch to carry.
        SetTable({{"p0", "f0"}, {"p1", "f1"}, {"p2", "f2"}, {"p3", "f3"},
                  {"p4", "f4"}, {"p5", "f5"}, {"p6", "f6"}, {"p7", "f7"}});
        sandbox::MakeDirs("/tmp/patch/b@ckup");
        for (int i = 0; i < 8; ++i) {
            std::string n = std::to_string(i);
            // 100 bytes take up one block of the two, so a partition without a new image has a
            // balance of 1.
            desc_[i] = Desc(("p" + n).c_str(), static_cast<uint32_t>(i) * 2 * kBlock, 2 * kBlock, 100);
            // Device and backup hold different text, so a later read shows whether a partition was
            // left alone, refilled from its backup or given the new image.
            sandbox::WriteFile(Dev(i), "old" + n);
            sandbox::WriteFile("/tmp/patch/b@ckup/mtd_p" + n, "backup" + n);
        }
        dev_.AddPlain(UPDT_MSYS_DEVICE);
    }
    std::vector<fakes::FakeDevices::Ioctl> Requests() const { return dev_.Ioctls(); }
    // Reads the i-th 32-bit word of a recorded ioctl argument. memcpy avoids an unaligned read;
    // the caller must know that the argument is long enough.
    static uint32_t Word(const std::vector<unsigned char> &arg, size_t i) {
        uint32_t v = 0;
        std::memcpy(&v, arg.data() + 4 * i, 4);
        return v;
    }

    MTD_PARTITION_DESC desc_[8];
    fakes::FakeDevices dev_;
};

TEST_F(MsysFlash, WritesOnlyThePartitionsWhoseImagesThePatchCarries) {
    sandbox::WriteFile("/tmp/patch/f2", std::string(20000, 'A'));
    ASSERT_EQ(UPDTMSysInitPatchInfo(desc_, 8), 0);
    EXPECT_EQ(gEraseBlockSize, kBlock);
    EXPECT_EQ(gBootPatchTable[2].fneedupdate, 1);
    EXPECT_EQ(gBootPatchTable[2].datalen, 20000);
    // 20000 bytes need two blocks of 16384, which is all the partition has, so nothing is left to
    // spare.
    EXPECT_EQ(gBootPatchTable[2].balance, 0);
    EXPECT_EQ(gBootPatchTable[0].fneedupdate, 0);
    // Without an image the row keeps the length of the data already on the flash.
    EXPECT_EQ(gBootPatchTable[0].datalen, 100);
    EXPECT_EQ(gBootPatchTable[0].balance, 1);
    EXPECT_TRUE(sandbox::SyslogContains("Available flash units = 967 blocks, eraseblock = 16384 bytes"));

    int repartitioned = 0;
    ASSERT_EQ(UPDTMSysDoPatch(desc_, 8, &repartitioned), 0);
    EXPECT_EQ(repartitioned, 0);
    EXPECT_EQ(sandbox::ReadFile(Dev(2)), std::string(20000, 'A'));
    EXPECT_EQ(sandbox::ReadFile(Dev(0)), "old0");
    EXPECT_EQ(sandbox::ReadFile(Dev(7)), "old7");
    EXPECT_TRUE(sandbox::SyslogContains("UPDTMSysDoPatch: skip updating [p0]"));
    EXPECT_TRUE(sandbox::SyslogContains("UPDTMSysDoPatch: Finish updating [p2]"));
    // No partition lacks room, so the layout stands and the driver is not asked to format or
    // partition anything.
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Progress().substr(0, 5), "P:75:");
}

TEST_F(MsysFlash, ImageTooLargeRepartitionsAndRefillsEveryPartition) {
    sandbox::WriteFile("/tmp/patch/f1", std::string(40000, 'B'));  // 3 blocks in a 2-block partition
    ASSERT_EQ(UPDTMSysInitPatchInfo(desc_, 8), 0);
    // 40000 / 16384 rounds up to 3 blocks, and the partition has 2.
    EXPECT_EQ(gBootPatchTable[1].balance, -1);

    int repartitioned = 0;
    ASSERT_EQ(UPDTMSysDoPatch(desc_, 8, &repartitioned), 0);
    EXPECT_EQ(repartitioned, 1);
    EXPECT_TRUE(sandbox::SyslogContains("NEED RE-PARTITION!!"));
    auto req = Requests();
    // The order matters: the format request comes first and gives the total number of units, and
    // the partition request then gives each partition's size in blocks.
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0].request, UPDT_MSYS_IOC_FORMAT);
    EXPECT_EQ(Word(req[0].arg, 0), 967u);
    EXPECT_EQ(req[1].request, UPDT_MSYS_IOC_PARTITION);
    EXPECT_EQ(Word(req[1].arg, 0), 1u);  // p0 gave its spare block
    EXPECT_EQ(Word(req[1].arg, 1), 3u);
    EXPECT_EQ(gBootPatchTable[1].start, kBlock);
    // p1 now covers blocks 1 to 3, so p2 still starts at block 4, its old place.
    EXPECT_EQ(gBootPatchTable[2].start, 4 * kBlock);  // no shift after the grown row

    EXPECT_EQ(sandbox::ReadFile(Dev(1)), std::string(40000, 'B'));
    // Formatting loses the contents of the whole flash, so partitions without a new image must be
    // refilled from the backup; "old" text here would mean one was missed.
    for (int i : {0, 2, 7}) EXPECT_EQ(sandbox::ReadFile(Dev(i)), "backup" + std::to_string(i)) << i;
    EXPECT_EQ(Progress().substr(0, 5), "P:100");
}

// The cases fail at different points, but in each the devices must keep their old contents and the
// flag must stay 0, which tells the caller that there is no new layout to undo.
TEST_F(MsysFlash, RepartitionFailuresWriteNothing) {
    struct Case {
        bool group;        // group update: every image must be there
        int formatResult;  // the driver's answer to the format request
        bool noSpare;      // no partition has a spare block
        const char *log;
    };
    const Case cases[] = {
        {true, 0, false, "failed to update. [f0] does not exist"},
        {false, -1, false, "fail to resize"},
        {false, 0, true, "negative balance"},
    };
    for (const auto &c : cases) {
        sandbox::ClearSyslog();
        gIsGroupUpdate = c.group ? 1 : 0;
        dev_.SetIoctl(UPDT_MSYS_DEVICE, UPDT_MSYS_IOC_FORMAT, c.formatResult, EIO);
        sandbox::WriteFile("/tmp/patch/f1", std::string(40000, 'B'));
        // Works out the rows afresh for each case, so changes made by the case before don't carry
        // over.
        ASSERT_EQ(UPDTMSysInitPatchInfo(desc_, 8), 0);
        // Has to come after the init call, which computes the balances; p1 keeps its -1 and finds
        // no donor.
        if (c.noSpare)
            for (int i = 0; i < 8; ++i)
                if (i != 1) gBootPatchTable[i].balance = 0;
        int repartitioned = 0;
        EXPECT_EQ(UPDTMSysDoPatch(desc_, 8, &repartitioned), -1) << c.log;
        EXPECT_EQ(repartitioned, 0);
        EXPECT_TRUE(sandbox::SyslogContains(c.log)) << c.log;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(sandbox::ReadFile(Dev(i)), "old" + std::to_string(i));
    }
}

TEST_F(MsysFlash, RollBackRestoresLayoutAndContent) {
    // Set by hand because the init call, which normally sets it, is not part of this test, and the
    // sizes sent to the driver are counted in blocks.
    gEraseBlockSize = kBlock;
    ASSERT_EQ(UPDTMSysRollBack(desc_, 8, 0), 0);
    EXPECT_TRUE(Requests().empty());
    for (int i = 0; i < 8; ++i) sandbox::WriteFile(Dev(i), "new");
    // With the last argument 1 the layout is restored too: a format, then a partition request with
    // the old two blocks for each partition, and after that the contents.
    ASSERT_EQ(UPDTMSysRollBack(desc_, 8, 1), 0);
    auto req = Requests();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[1].request, UPDT_MSYS_IOC_PARTITION);
    EXPECT_EQ(Word(req[1].arg, 0), 2u);
    EXPECT_EQ(Word(req[1].arg, 1), 2u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sandbox::ReadFile(Dev(i)), "backup" + std::to_string(i));

    sandbox::RemoveAll("/tmp/patch/b@ckup/mtd_p3");
    // Even without a layout change the contents are copied back, so one missing backup file makes
    // the whole rollback fail.
    EXPECT_EQ(UPDTMSysRollBack(desc_, 8, 0), -1);
    EXPECT_EQ(UPDTMSysRollBack(nullptr, 8, 0), -1);
}

TEST_F(MsysFlash, GetPartitionInfoReadsTheDriversTable) {
    // The fake answers with the first pair; the rest stays zero.
    std::vector<unsigned char> pair(8);
    // Each pair is a partition's size and the length of its data; names and offsets are not in the
    // reply.
    uint32_t first[2] = {2 * kBlock, 300};
    std::memcpy(pair.data(), first, 8);
    dev_.SetIoctl(UPDT_MSYS_DEVICE, UPDT_MSYS_IOC_GET_TABLE, 0, 0, pair);
    MTD_PARTITION_DESC d[8];
    ASSERT_EQ(UPDTMSysGetPartitionInfo(d), 8);
    // The names come from the boot patch table, so SetTable must have run before this call.
    EXPECT_STREQ(d[0].szName, "p0");
    EXPECT_STREQ(d[7].szName, "p7");
    EXPECT_EQ(d[0].ulOffset, 0u);
    EXPECT_EQ(d[0].ulSize, 2 * kBlock);
    EXPECT_EQ(d[0].ulDataLen, 300u);
    EXPECT_EQ(d[1].ulOffset, 2 * kBlock);
    // Offsets are the running sum of the sizes. Only p0 has a size here, so p1 to p7 all start at
    // 2 blocks.
    EXPECT_EQ(d[7].ulOffset, 2 * kBlock);

    dev_.SetIoctl(UPDT_MSYS_DEVICE, UPDT_MSYS_IOC_GET_TABLE, -1, EINVAL);
    EXPECT_EQ(UPDTMSysGetPartitionInfo(d), -1);
    EXPECT_TRUE(sandbox::SyslogContains("fail to get partition information, errno = 22"));
}

TEST_F(MsysFlash, ImagesBeyondTheFlashAreRefused) {
    sandbox::WriteFile("/tmp/patch/f4", "");
    // truncate makes a sparse file, so the image has its full length without its data being
    // written. 961 + 7 = 968 is one more than the 967 blocks available.
    ASSERT_EQ(truncate("/tmp/patch/f4", 961LL * kBlock), 0);  // with 7 x 1 block: 968
    EXPECT_EQ(UPDTMSysInitPatchInfo(desc_, 8), -1);
    EXPECT_TRUE(sandbox::SyslogContains("the binary size exceeds flash size limit(total = 968 blocks)"));
}

TEST_F(MsysFlash, BackupCopiesEveryPartitionIntoAFreshFolder) {
    sandbox::WriteFile("/tmp/patch/b@ckup/stale", "x");
    // The backup finds each device by its partition name, and SetUp leaves the device list empty,
    // so the list must be filled first.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(UPDTMtdDeviceAdd(desc_[i].szName, Dev(i).c_str()), 0);
    ASSERT_EQ(UPDTBackupOldPartition(desc_, 8), 0);
    // The folder is emptied before the copy, so files from an earlier backup can't be restored by
    // mistake.
    EXPECT_FALSE(sandbox::Exists("/tmp/patch/b@ckup/stale"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sandbox::ReadFile("/tmp/patch/b@ckup/mtd_p" + std::to_string(i)), "old" + std::to_string(i));
    EXPECT_EQ(Progress().substr(0, 5), "P:65:");
}

TEST_F(MsysFlash, BackupFailures) {
    EXPECT_EQ(UPDTBackupOldPartition(desc_, 8), -1);  // no device table
    EXPECT_TRUE(sandbox::SyslogContains("fail to get device path"));

    // A name from the flash that would leave the backup folder.
    MTD_PARTITION_DESC bad = Desc("../escape", 0, kBlock, 0);
    // The device is registered so that the lookup succeeds and the name itself is what gets
    // refused.
    ASSERT_EQ(UPDTMtdDeviceAdd("../escape", Dev(0).c_str()), 0);
    EXPECT_EQ(UPDTBackupOldPartition(&bad, 1), -1);
    EXPECT_FALSE(sandbox::Exists("/tmp/patch/escape"));
    EXPECT_FALSE(sandbox::Exists("/tmp/patch/mtd_../escape"));

    // dd failing (a device that cannot be read).
    MTD_PARTITION_DESC missing = Desc("gone", 0, kBlock, 0);
    ASSERT_EQ(UPDTMtdDeviceAdd("gone", "/dev/mtd_missing"), 0);
    EXPECT_EQ(UPDTBackupOldPartition(&missing, 1), -1);
    EXPECT_EQ(UPDTBackupOldPartition(nullptr, 1), -1);
}

// RedBoot layout with 64 KiB erase blocks, described by the FIS directory.
class RedBootFlash : public MtdSandbox {
protected:
    static constexpr uint32_t kErase = 0x10000;
    void SetUp() override {
        MtdSandbox::SetUp();
        desc_[0] = Desc("RedBoot", 0, 0x40000, 0x30000);
        desc_[1] = Desc("RedBoot.msys", 0x40000, 0x20000, 0x100);
        desc_[2] = Desc("kernel", 0x60000, 0x100000, 0x80000);
        desc_[3] = Desc("FIS directory", 0x160000, 0x10000, 0x10000);
        // The rows are in a different order from the descriptors, and two images are named
        // differently from their partitions, so a match by position or by the wrong name would
        // show up.
        SetTable({{"RedBoot.msys", "RedBoot.msys"}, {"kernel", "zImage"}, {"RedBoot", "redboot.bin"}});
        // The erase block size is asked of the FIS directory's device, so that one must be in the
        // list and answer MEMGETINFO.
        ASSERT_EQ(UPDTMtdDeviceAdd("FIS directory", "/dev/mtd3"), 0);
        dev_.AddPlain("/dev/mtd3");
        struct mtd_info_user info {};
        info.erasesize = kErase;
        std::vector<unsigned char> reply(sizeof(info));
        std::memcpy(reply.data(), &info, sizeof(info));
        dev_.SetIoctl("/dev/mtd3", MEMGETINFO, 0, 0, reply);
        msys_ = std::string(0x1234, 'M');
        sandbox::WriteFile("/tmp/patch/RedBoot.msys", msys_);
        // Nine blocks in a partition of 16. No redboot.bin is created, so that row stands for an
        // image the patch doesn't carry.
        sandbox::WriteFile("/tmp/patch/zImage", std::string(0x90000, 'K'));
    }
    MTD_PARTITION_DESC desc_[4];
    fakes::FakeDevices dev_;
    std::string msys_;
};

TEST_F(RedBootFlash, MsysImageEqualToThePaddedPartitionIsSkipped) {
    // The image is shorter than the partition, so it is compared as if padded to full size with
    // 0xFF, the value of erased flash. Without the padding the checksums could not match.
    sandbox::WriteFile(Dev(1), msys_ + std::string(0x20000 - msys_.size(), '\xFF'));
    ASSERT_EQ(UPDTInitPatchInfo(desc_, 4), 0);
    EXPECT_EQ(gEraseBlockSize, kErase);
    // The flash is counted from the start of RedBoot to the end of the FIS directory: 0x160000 +
    // 0x10000 = 0x170000, or 23 blocks.
    EXPECT_TRUE(sandbox::SyslogContains("flashsize = 0x00170000, eraseblock = 0x00010000"));
    const PATCH_INFO &msys = gBootPatchTable[0];
    EXPECT_EQ(msys.fneedupdate, 0);
    // A skipped row keeps the data length from its descriptor, not the image's 0x1234.
    EXPECT_EQ(msys.datalen, 0x100);
    EXPECT_EQ(msys.start, 0x40000u);
    EXPECT_TRUE(sandbox::SyslogContains("Skipping RedBoot.msys due to the checksum matches"));
    const PATCH_INFO &kernel = gBootPatchTable[1];
    EXPECT_EQ(kernel.fneedupdate, 1);
    EXPECT_EQ(kernel.datalen, 0x90000);
    EXPECT_EQ(kernel.balance, 16 - 9);
    const PATCH_INFO &redboot = gBootPatchTable[2];
    EXPECT_EQ(redboot.fneedupdate, 0);
    EXPECT_EQ(redboot.datalen, 0x30000);
    EXPECT_TRUE(sandbox::SyslogContains("file [redboot.bin] not included in the patch package"));
    // The temporary file must be gone whether the image is skipped, as here, or written, as in the
    // next test.
    EXPECT_FALSE(sandbox::Exists("/tmp/imgbuff.tmp"));
}

TEST_F(RedBootFlash, MsysImageThatDiffersIsWritten) {
    sandbox::WriteFile(Dev(1), std::string(0x20000, '\xFF'));
    ASSERT_EQ(UPDTInitPatchInfo(desc_, 4), 0);
    EXPECT_EQ(gBootPatchTable[0].fneedupdate, 1);
    EXPECT_EQ(gBootPatchTable[0].datalen, 0x1234);
    // 0x1234 bytes fit in one of the partition's two blocks, which leaves one to spare.
    EXPECT_EQ(gBootPatchTable[0].balance, 1);
    EXPECT_FALSE(sandbox::Exists("/tmp/imgbuff.tmp"));
}

// Each case starts from the state the earlier ones left and has a message of its own, so the log
// shows which check refused the layout.
TEST_F(RedBootFlash, RefusedLayouts) {
    // An empty device differs from the padded image, so RedBoot.msys counts as updated and adds
    // its one block to the total.
    sandbox::WriteFile(Dev(1), "");
    // 1 + 23 blocks of updated images, beyond the 23 between RedBoot and the end of the FIS directory.
    sandbox::WriteFile("/tmp/patch/zImage", std::string(23 * kErase, 'K'));
    EXPECT_EQ(UPDTInitPatchInfo(desc_, 4), -1);
    EXPECT_TRUE(sandbox::SyslogContains("the binary size exceeds flash size limit(total = 24)"));

    MTD_PARTITION_DESC swapped[4] = {desc_[0], desc_[1], desc_[2], desc_[3]};
    swapped[3].ulOffset = 0;  // FIS directory not above RedBoot
    EXPECT_EQ(UPDTInitPatchInfo(swapped, 4), -1);
    EXPECT_TRUE(sandbox::SyslogContains("flashsize == 0"));

    SetTable({{"rootfs", "rootfs.img"}});
    EXPECT_EQ(UPDTInitPatchInfo(desc_, 4), -1);
    EXPECT_TRUE(sandbox::SyslogContains("get idx of partition 0 [rootfs] fail"));

    // A reply of zeros gives an erase block size of 0, which must be refused before any size is
    // divided by it. The table still names the unknown rootfs, yet this check is the one that
    // reports.
    dev_.SetIoctl("/dev/mtd3", MEMGETINFO, 0, 0, std::vector<unsigned char>(32, 0));
    EXPECT_EQ(UPDTInitPatchInfo(desc_, 4), -1);
    EXPECT_TRUE(sandbox::SyslogContains("gEraseBlockSize == 0"));

    UPDTMtdDeviceClear();
    EXPECT_EQ(UPDTInitPatchInfo(desc_, 4), -1);
    EXPECT_TRUE(sandbox::SyslogContains("fail to get device info"));
    EXPECT_EQ(UPDTInitPatchInfo(nullptr, 4), -1);
}

// ---- copy, verify, checksum --------------------------------------------------

TEST_F(MtdSandbox, CopyAndVerifyBlockByBlockWithProgress) {
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    sandbox::WriteFile("/tmp/src", data);
    sandbox::WriteFile("/tmp/dst", "");
    // The total covers both passes, 10000 bytes copied and 10000 verified. After the copy half is
    // done and the file shows 80; verifying brings it to 100.
    UPDTSetCopyProgress(0, 20000);
    ASSERT_EQ(UPDTCopyFile("/tmp/src", "/tmp/dst", 10000, 4096), 0);
    EXPECT_EQ(sandbox::ReadFile("/tmp/dst"), data);
    EXPECT_EQ(Progress().substr(0, 5), "P:80:");
    EXPECT_EQ(UPDTGetCopyProgressDone(), 10000u);
    ASSERT_EQ(UPDTVerifyFile("/tmp/src", "/tmp/dst", 10000, 4096), 0);
    EXPECT_EQ(Progress().substr(0, 6), "P:100:");

    std::string changed = data;
    // Byte 5000 lies in the second block, 4096 to 8191; the message gives the start of the block,
    // not the byte that differs.
    changed[5000] ^= 1;
    sandbox::WriteFile("/tmp/dst", changed);
    EXPECT_EQ(UPDTVerifyFile("/tmp/src", "/tmp/dst", 10000, 4096), -1);
    EXPECT_TRUE(sandbox::SyslogContains("compare file [/tmp/src] vs [/tmp/dst] error at offset 0x4096"));

    // The first block still matches; the second needs 4096 bytes but only 1904 are left, so this
    // ends as a read error and not as a difference.
    sandbox::WriteFile("/tmp/dst", data.substr(0, 6000));  // second file ends early
    EXPECT_EQ(UPDTVerifyFile("/tmp/src", "/tmp/dst", 10000, 4096), -1);
    EXPECT_TRUE(sandbox::SyslogContains("read file [/tmp/dst] error"));
}

TEST_F(MtdSandbox, ShortCopyIsLoggedButSucceeds) {
    sandbox::WriteFile("/tmp/src", std::string(5000, 'x'));
    sandbox::WriteFile("/tmp/dst", "");
    // A source shorter than the length asked for is not an error: 5000 bytes are copied and the
    // shortfall is only logged. Callers that need the full length must check it themselves.
    EXPECT_EQ(UPDTCopyFile("/tmp/src", "/tmp/dst", 8192, 4096), 0);
    EXPECT_TRUE(sandbox::SyslogContains("read file [/tmp/src] only 5000 bytes, 8192 bytes needed"));
    EXPECT_EQ(Progress(), "");  // no total set: nothing to report against
}

TEST_F(MtdSandbox, CopyRefusals) {
    sandbox::WriteFile("/tmp/src", "abc");
    EXPECT_EQ(UPDTCopyFile("/tmp/src", "/tmp/absent", 3, 4096), -1);  // the target is never created
    EXPECT_FALSE(sandbox::Exists("/tmp/absent"));
    EXPECT_TRUE(sandbox::SyslogContains("open [/tmp/absent] error"));
    sandbox::WriteFile("/tmp/dst", "");
    EXPECT_EQ(UPDTCopyFile(nullptr, "/tmp/dst", 3, 4096), -1);
    EXPECT_EQ(UPDTCopyFile("/tmp/src", "/tmp/dst", 0, 4096), -1);
    EXPECT_EQ(UPDTCopyFile("/tmp/src", "/tmp/dst", 3, 0), -1);
    EXPECT_EQ(UPDTCopyFile("/tmp/src", "/tmp/dst", 3, -1), -1);
    EXPECT_EQ(UPDTVerifyFile("/tmp/src", nullptr, 3, 4096), -1);
}

TEST_F(MtdSandbox, ChecksumOfAFileWithAnOddName) {
    // A space, a quote and a semicolon would break up a shell command line, so the path has to
    // reach cksum as one argument.
    const std::string path = "/tmp/a b'c;d";
    sandbox::WriteFile(path, "hello\n");
    char sum[16] = "", size[16] = "";
    ASSERT_EQ(UPDTGetFileChecksum(path.c_str(), sum, size), 0);
    // Takes the expected value from the real program, so it must run before the fake replaces it.
    // The checksum is the text up to the first space.
    auto want = sandbox::RunProcess({"/usr/bin/cksum", path});
    EXPECT_EQ(want.out.substr(0, want.out.find(' ')), sum);
    EXPECT_STREQ(size, "6");

    sandbox::InstallFake("/usr/bin/cksum", {sandbox::FakeAnswer(1, "")});
    char sum2[16] = "keep", size2[16] = "keep";
    // When cksum fails the call still returns 0 and leaves both buffers as they were, so a caller
    // should set them beforehand to tell a failure from a result.
    EXPECT_EQ(UPDTGetFileChecksum(path.c_str(), sum2, size2), 0);
    EXPECT_STREQ(sum2, "keep");
    EXPECT_STREQ(size2, "keep");
    EXPECT_TRUE(sandbox::SyslogContains("Fail to get checksum, err="));
    EXPECT_TRUE(sandbox::SyslogContains("Fail to get file size, err="));
    // The checksum and the size come from a single run of cksum.
    ASSERT_EQ(sandbox::FakeCalls("/usr/bin/cksum").size(), 1u);
    EXPECT_EQ(sandbox::FakeCalls("/usr/bin/cksum")[0].Args(), (std::vector<std::string>{path}));

    sandbox::InstallFake("/usr/bin/cksum", {sandbox::FakeAnswer(0, "1234567890123456789 99\n")});
    EXPECT_EQ(UPDTGetFileChecksum(path.c_str(), sum2, size2), 0);
    // The 19 digits are cut to 15 because the buffer of 16 must also hold the terminator.
    EXPECT_STREQ(sum2, "123456789012345");  // at most 15 characters
}
}  // namespace

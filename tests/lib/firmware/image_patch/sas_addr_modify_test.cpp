// The SAS-address patch of configuration images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch_test_util.hpp"
#include "qvel/enclosure_fw.h"
#include "support/sandbox.hpp"

using patch_test::Add;
using patch_test::Image;
using patch_test::Put;

namespace {
constexpr const char *kImage = "/tmp/unit.bin";
constexpr unsigned long long kOld = QVEL_ENC_CONFIG_SAS_ADDR_PLACEHOLDER;  // 0x5001132f001037ff
// The address as it lies in the file: two 32-bit halves, the high one first, each little-endian.
// 0x5001132f becomes 2f 13 01 50 and 0x001037ff becomes ff 37 10 00. The explicit length is needed
// because the last byte is zero.
const std::string kOldBytes("\x2f\x13\x01\x50\xff\x37\x10\x00", 8);
// Byte sum two above the placeholder's.
constexpr unsigned long long kNew = 0x5001132f00103800ULL;
// Only two bytes differ: ff 37 adds up to 310 and 00 38 to 56. The difference of -254 is +2 modulo
// 256.
const std::string kNewBytes("\x2f\x13\x01\x50\x00\x38\x10\x00", 8);
// Byte sum 117 below the placeholder's.
constexpr unsigned long long kOther = 0x1122334455667788ULL;
// The eight bytes add up to 612 against 473 for the placeholder; the difference of 139 is -117
// modulo 256.
const std::string kOtherBytes("\x44\x33\x22\x11\x88\x77\x66\x55", 8);

int Patch(unsigned long long from, unsigned long long to, const char *path = kImage) {
    return QVELLSIFirmwareFileSASAddrModify(from, to, path);
}
}  // namespace

// The expected file is the fixture with the addresses swapped and their checksum bytes adjusted.
// Comparing whole files also shows that no other byte moved.
TEST(SasAddrModify, ReplacesEveryAlignedOccurrenceAndItsChecksumByte) {
    struct Case {
        const char *name;
        size_t size;
        // Multiples of 8 from 8 up to 1016, the slots in which the patch looks and for which a
        // checksum byte exists.
        std::vector<size_t> at;  // occurrences in the fixture
        unsigned long long to;
        const std::string &toBytes;
        int delta;
    } cases[] = {
        {"at 8", 64, {8}, kNew, kNewBytes, 2},
        {"at 8 and 512", 1024, {8, 512}, kNew, kNewBytes, 2},
        {"lower byte sum", 600, {16, 504}, kOther, kOtherBytes, -117},
        {"last whole address of the file", 20, {8}, kNew, kNewBytes, 2},
        {"last aligned slot of the first 1024 bytes", 2048, {1016}, kNew, kNewBytes, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = Image(c.size);
        for (size_t at : c.at) Put(image, at, kOldBytes);
        sandbox::WriteFile(kImage, image);
        std::string want = image;
        for (size_t at : c.at) {
            Put(want, at, c.toBytes);
            // The checksum byte sits 7 before its address, so an address at 8 has it at 1 and one
            // at 512 at 505. It moves by the change of the byte sum.
            Add(want, at - 7, c.delta);
        }
        EXPECT_EQ(Patch(kOld, c.to), 0);
        EXPECT_EQ(sandbox::ReadFile(kImage), want);
    }
}

TEST(SasAddrModify, LogsWhatTheFileHoldsAfterEachReplacement) {
    std::string image = Image(64);
    Put(image, 8, kOldBytes);
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(Patch(kOld, kNew), 0);
    // Byte 1 was 0x0a; the 8 bytes read back as one little-endian number.
    EXPECT_EQ(sandbox::SyslogCount("firmware_file_lsi_sas_addr_modify.cpp:"), 1);
    // The logged c is 0x0a + 2. The bytes 2f 13 01 50 00 38 10 00 give 0x001038005001132f, printed
    // without leading zeros.
    EXPECT_TRUE(sandbox::SyslogContains("pattern become 1038005001132f, cksum:c @ 8"));
}

TEST(SasAddrModify, AChecksumByteThatWraps) {
    std::string image = Image(64);
    Put(image, 24, kOldBytes);
    image[17] = '\xff';
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(Patch(kOld, kNew), 0);
    std::string got = sandbox::ReadFile(kImage);
    // Byte 17 is 24 - 7. 0xff + 2 is 0x101, of which the byte keeps 0x01, and no carry may reach
    // its neighbours.
    EXPECT_EQ(static_cast<unsigned char>(got[17]), 0x01);
    EXPECT_EQ(got.substr(24, 8), kNewBytes);
}

// A match was found, so this counts as success although the byte sum changes by 0.
TEST(SasAddrModify, TheSameAddressLeavesTheFileUnchanged) {
    std::string image = Image(64);
    Put(image, 8, kOldBytes);
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(Patch(kOld, kOld), 0);
    EXPECT_EQ(sandbox::ReadFile(kImage), image);
}

// With no replacement made the result is -1, so a caller can tell an unpatched image from a
// patched one.
TEST(SasAddrModify, FilesWithoutAPatchableOccurrenceStayUnchanged) {
    struct Case {
        const char *name;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"none", Image(256)},
        {"not 8-aligned", Image(64).replace(12, 8, kOldBytes)},
        {"beyond the first 1024 bytes", Image(2048).replace(1024, 8, kOldBytes)},
        // The last byte of the address (00) would only be found in the zero fill.
        {"cut short by the end of the file", Image(15).replace(8, 7, kOldBytes.substr(0, 7))},
        // No checksum byte before it.
        {"at offset 0", Image(64).replace(0, 8, kOldBytes)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::WriteFile(kImage, c.image);
        EXPECT_EQ(Patch(kOld, kNew), -1);
        EXPECT_EQ(sandbox::ReadFile(kImage), c.image);
    }
}

// The checksum byte of a match at 0 would lie at -7. That match is logged and passed over, and the
// one at 32 is enough for result 0; a lone match at 0 gives -1.
TEST(SasAddrModify, AMatchAtOffsetZeroIsSkippedAndTheOthersReplaced) {
    std::string image = Image(64);
    Put(image, 0, kOldBytes);
    Put(image, 32, kOldBytes);
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(Patch(kOld, kNew), 0);
    std::string want = image;
    Put(want, 32, kNewBytes);
    Add(want, 25, 2);
    EXPECT_EQ(sandbox::ReadFile(kImage), want);
    EXPECT_TRUE(sandbox::SyslogContains("pattern @ 0 has no checksum byte, skipped"));
}

TEST(SasAddrModify, FilesThatCannotBeOpened) {
    // A null path fails without a log line from the patch, while the paths below are named in the
    // log.
    EXPECT_EQ(Patch(kOld, kNew, nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("firmware_file_lsi_sas_addr_modify.cpp:"), 0);

    EXPECT_EQ(Patch(kOld, kNew, "/tmp/none"), -1);
    // The failed open must not leave a new, empty file behind.
    EXPECT_FALSE(sandbox::Exists("/tmp/none"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to open file /tmp/none."));

    std::string image = Image(64);
    Put(image, 8, kOldBytes);
    // A read-only mount refuses write access even to root, which permission bits alone would not
    // do.
    std::string path = patch_test::ReadOnlyFile("unit.bin", image);
    EXPECT_EQ(Patch(kOld, kNew, path.c_str()), -1);
    EXPECT_EQ(sandbox::ReadFile(path), image);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to open file " + path + "."));
}

TEST(SasAddrModify, AFailedWriteIsAFailure) {
    // Writes at 256 and beyond fail: the first occurrence is patched, the
    // second is not, and the image must not pass as patched.
    std::string image = Image(1024);
    Put(image, 8, kOldBytes);
    Put(image, 512, kOldBytes);
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(patch_test::WithFileSizeLimit(256, [] { return Patch(kOld, kNew); }), -1);
    // The patch ran in a forked child, which has its own memory but shares the files, so its
    // partial work is visible here.
    std::string got = sandbox::ReadFile(kImage);
    // The file is patched in place and not rolled back: after the failure it holds one new and one
    // old address, and only the result of -1 tells.
    EXPECT_EQ(got.substr(8, 8), kNewBytes);
    EXPECT_EQ(got.substr(512, 8), kOldBytes);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to write new address @ 512"));

    // Nothing can be written: the image stays as it was.
    image = Image(1024);
    Put(image, 264, kOldBytes);
    sandbox::WriteFile(kImage, image);
    // The limit lies below the address at 264 and below its checksum byte at 257, so neither can
    // be written.
    EXPECT_EQ(patch_test::WithFileSizeLimit(200, [] { return Patch(kOld, kNew); }), -1);
    EXPECT_EQ(sandbox::ReadFile(kImage), image);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to write new address @ 264"));
}

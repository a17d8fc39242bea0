// The serial-number patch of configuration images.
#include <gtest/gtest.h>

#include <string>

#include "patch_test_util.hpp"
#include "qvel/enclosure_fw.h"
#include "support/sandbox.hpp"

using patch_test::Add;
using patch_test::Image;
using patch_test::Put;

namespace {
constexpr const char *kImage = "/tmp/unit.bin";
const std::string kOld = QVEL_ENC_CONFIG_SN_PLACEHOLDER;  // "P7N0123765489"
// Only the last character differs: 9 has code 57 and A has 65.
const std::string kNew = "P7N012376548A";                  // byte sum 8 above

int Patch(const std::string &from, const std::string &to, const char *path = kImage) {
    return QVELLSIFirmwareFileSNModify(from.c_str(), to.c_str(), path);
}
}  // namespace

// Only the first match is replaced, and it may start at any offset, such as 11 or 1011. Its
// checksum byte lies 11 before it and moves by the change of the byte sum.
TEST(SnModify, ReplacesTheFirstOccurrenceAndItsChecksumByte) {
    struct Case {
        const char *name;
        size_t size;
        size_t at;      // where the patch goes
        size_t second;  // another occurrence that stays, or 0
        std::string from, to;
        // The change of the byte sum, modulo 256. In the wrapping case five z in place of A add 5
        // * 57 = 285 and P in place of A adds 15; the total of 300 leaves 44.
        int delta;
    } cases[] = {
        {"plain", 128, 32, 0, kOld, kNew, 8},
        {"only the first of two", 256, 40, 100, kOld, kNew, 8},
        {"checksum at byte 0", 64, 11, 0, kOld, kNew, 8},
        {"ending at byte 1024", 1100, 1011, 0, kOld, kNew, 8},
        // 300 more wraps to 44.
        {"byte sum wraps", 128, 32, 0, "AAAAAAAAAAAAA", "zzzzzPAAAAAAA", 44},
        {"lower byte sum", 128, 32, 0, kNew, kOld, -8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = Image(c.size);
        Put(image, c.at, c.from);
        if (c.second != 0) Put(image, c.second, c.from);
        sandbox::WriteFile(kImage, image);
        std::string want = image;
        Put(want, c.at, c.to);
        // For a serial at 11 this is byte 0, the lowest place a checksum byte can have.
        Add(want, c.at - 11, c.delta);
        EXPECT_EQ(Patch(c.from, c.to), 0);
        EXPECT_EQ(sandbox::ReadFile(kImage), want);
    }
    // Successful patches write nothing to the log.
    EXPECT_EQ(sandbox::SyslogCount("firmware_file_lsi_sn_modify.cpp:"), 0);
}

TEST(SnModify, AChecksumByteThatWrapsPast255) {
    std::string image = Image(128);
    Put(image, 32, "AAAAAAAAAAAAA");
    image[21] = '\xf0';
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(Patch("AAAAAAAAAAAAA", "zzzzzPAAAAAAA"), 0);
    // Byte 21 is 32 - 11. 0xf0 is 240, 240 + 300 = 540, and 540 - 512 = 28, which is 0x1c.
    EXPECT_EQ(static_cast<unsigned char>(sandbox::ReadFile(kImage)[21]), 0x1c);
}

// Finding the serial is what counts as success; replacing it with itself changes the byte sum by
// 0.
TEST(SnModify, TheSameSerialLeavesTheFileUnchanged) {
    std::string image = Image(128);
    Put(image, 32, kOld);
    sandbox::WriteFile(kImage, image);
    EXPECT_EQ(Patch(kOld, kOld), 0);
    EXPECT_EQ(sandbox::ReadFile(kImage), image);
}

// The first three images fail in the search: a serial at 1020 would end at 1033, beyond the 1024
// bytes searched. In the last two it is found, but its checksum byte would lie at 10 - 11 = -1 or
// at -11. Their unchanged content shows that no new serial is left in the file when that seek
// fails.
TEST(SnModify, RefusedFilesStayUnchanged) {
    struct Case {
        const char *name;
        std::string image;
        std::string log;
    } cases[] = {
        {"empty", "", "Can't find default SN in /tmp/unit.bin."},
        {"none", Image(512), "Can't find default SN in /tmp/unit.bin."},
        {"not complete within 1024 bytes", Image(1100).replace(1020, 13, kOld),
         "Can't find default SN in /tmp/unit.bin."},
        {"no room for the checksum byte", Image(64).replace(10, 13, kOld), "lseek checksum position fail"},
        {"at the start", Image(64).replace(0, 13, kOld), "lseek checksum position fail"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects its line exactly once, and the first three share the same text, so
        // earlier lines have to go.
        sandbox::ClearSyslog();
        sandbox::WriteFile(kImage, c.image);
        EXPECT_EQ(Patch(kOld, kNew), -1);
        EXPECT_EQ(sandbox::ReadFile(kImage), c.image);
        EXPECT_EQ(sandbox::SyslogCount(c.log), 1);
    }
}

// Both serials must have 13 characters. An equal length matters because the new serial overwrites
// the old one in place, without moving the bytes behind it.
TEST(SnModify, SerialsOfAnotherLengthAreRefusedBeforeTheFileIsOpened) {
    const std::string s12(12, 'A'), s14(14, 'A');
    std::string image = Image(128);
    Put(image, 32, kOld);
    sandbox::WriteFile(kImage, image);
    const std::pair<std::string, std::string> pairs[] = {
        {s12, kNew}, {s14, kNew}, {kOld, s12}, {kOld, s14}, {kOld, ""}};
    for (const auto &[from, to] : pairs) {
        SCOPED_TRACE(from + " -> " + to);
        EXPECT_EQ(Patch(from, to), -1);
        // This path does not exist, so opening it would log a failure. The count of 0 at the end
        // therefore shows that the length is checked first.
        EXPECT_EQ(Patch(from, to, "/tmp/none"), -1);
    }
    EXPECT_EQ(sandbox::ReadFile(kImage), image);
    // Five pairs, each tried with two paths, make ten refusals.
    EXPECT_EQ(sandbox::SyslogCount("Incorrect SN length"), 10);
    EXPECT_EQ(sandbox::SyslogCount("Failed to open file"), 0);
}

TEST(SnModify, BadArgumentsAndFilesThatCannotBeOpened) {
    // The library is called directly here, because Patch takes std::string, which cannot carry a
    // null pointer.
    EXPECT_EQ(QVELLSIFirmwareFileSNModify(nullptr, kNew.c_str(), kImage), -1);
    EXPECT_EQ(QVELLSIFirmwareFileSNModify(kOld.c_str(), nullptr, kImage), -1);
    EXPECT_EQ(QVELLSIFirmwareFileSNModify(kOld.c_str(), kNew.c_str(), nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("Bad Parameter"), 3);

    EXPECT_EQ(Patch(kOld, kNew, "/tmp/none"), -1);
    EXPECT_FALSE(sandbox::Exists("/tmp/none"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to open file /tmp/none."));

    std::string image = Image(128);
    Put(image, 32, kOld);
    // The serial is present and readable, so the refusal can only come from the missing write
    // access.
    std::string path = patch_test::ReadOnlyFile("unit.bin", image);
    EXPECT_EQ(Patch(kOld, kNew, path.c_str()), -1);
    EXPECT_EQ(sandbox::ReadFile(path), image);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to open file " + path + "."));
}

TEST(SnModify, AFailedWriteIsAFailure) {
    std::string image = Image(1024);
    Put(image, 512, kOld);
    sandbox::WriteFile(kImage, image);
    // The serial at 512 and its checksum byte at 501 both lie beyond the limit of 256, so
    // whichever is written first fails and the image stays whole.
    EXPECT_EQ(patch_test::WithFileSizeLimit(256, [] { return Patch(kOld, kNew); }), -1);
    EXPECT_EQ(sandbox::ReadFile(kImage), image);
    EXPECT_EQ(sandbox::SyslogCount("write new SN fail"), 1);
}

// Disk queries: the system partition's device by model flags, and a
// partition's geometry read from the platform's sfdisk (a fake in the sandbox).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvel/disk.h"
#include "support/sandbox.hpp"

namespace {
namespace fs = std::filesystem;

// Creates the parent directories and replaces earlier content, so a case sees only its own
// settings. The temporary stream closes at the end of the statement, so the file is complete
// before the query reads it.
void Write(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}

// ---- system partition ----

struct SysCase {
    const char *conf;
    // The length passed to the function, which may be less than the real 32 bytes of the buffer.
    int size;
    int result;
    // What the buffer must hold afterwards, on failure too.
    const char *path;
};

class SysDevicePath : public ::testing::TestWithParam<SysCase> {};

TEST_P(SysDevicePath, ByModel) {
    const SysCase &c = GetParam();
    Write("/etc.defaults/qvelinfo.conf", c.conf);
    // The filling shows whether a failed call wrote to the buffer.
    char buf[32] = "untouched";
    EXPECT_EQ(QVELDiskSysDevicePathGet(buf, c.size), c.result);
    EXPECT_STREQ(buf, c.path);
}

// RAID is looked at before SAS, so with both set the answer is /dev/md0. A short buffer truncates
// and still returns 0: size 5 leaves "/dev" and its terminator. Size 0 and SAS without RAID return
// -1.
INSTANTIATE_TEST_SUITE_P(Table, SysDevicePath,
                         ::testing::Values(SysCase{"", 32, 0, "/dev/sda1"},
                                           SysCase{"supportraid=no\n", 32, 0, "/dev/sda1"},
                                           SysCase{"", 5, 0, "/dev"},
                                           SysCase{"supportraid=\"yes\"\n", 32, 0, "/dev/md0"},
                                           SysCase{"supportraid=yes\nsupportsas=yes\n", 32, 0, "/dev/md0"},
                                           SysCase{"supportsas=yes\n", 32, -1, "untouched"},
                                           SysCase{"", 0, -1, "untouched"}));

TEST(SysDevicePathLog, Messages) {
    Write("/etc.defaults/qvelinfo.conf", "supportsas=yes\n");
    sandbox::ClearSyslog();
    char buf[32];
    EXPECT_EQ(QVELDiskSysDevicePathGet(nullptr, 32), -1);
    EXPECT_TRUE(sandbox::SyslogContains("out put szDevPath can not be NULL and path length can't be zero"));
    // The buffer is valid here, so the failure comes from the SAS setting alone.
    EXPECT_EQ(QVELDiskSysDevicePathGet(buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains(
        "SAS model should goes here ! Please check qvelinfo.conf or implement 1 bay sas logic here"));
}

// ---- partition geometry ----

const std::string kSfdisk = QVEL_SFDISK_PATH;

TEST(PartitionGeometry, ReadsTheListingLine) {
    // The columns are device, start, end, size and type. The size counts both ends: 4196351 - 2048
    // + 1 = 4194304. The type is hexadecimal, so "fd" gives 0xFD.
    sandbox::InstallFake(kSfdisk, {sandbox::FakeAnswer{0, "/dev/sda1   2048  4196351  4194304  fd\n"}});
    unsigned long start = 0, type = 0;
    EXPECT_EQ(QVELDiskPartitionGeometryGet(1, "sda", &start, &type), 4194304);
    EXPECT_EQ(start, 2048u);
    EXPECT_EQ(type, 0xFDu);
    // The fake prints the same listing for any disk. Only the recorded arguments below show that
    // partition 3 of sdb was asked for.
    EXPECT_EQ(QVELDiskPartitionGeometryGet(3, "/dev/sdb", &start, &type), 4194304);
    EXPECT_EQ(QVELDiskPartitionGeometryGet(1, "/dev/sda", &start, &type), 4194304);

    auto calls = sandbox::FakeCalls(kSfdisk);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{kSfdisk, "-l", "-uS", "-N1", "/dev/sda"}));
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{kSfdisk, "-l", "-uS", "-N3", "/dev/sdb"}));
    EXPECT_EQ(calls[2].argv, calls[0].argv);  // "sda" and "/dev/sda" are the same disk
}

// A start and type of 77 mean that the call must leave the outputs alone.
struct ListingCase {
    const char *output;
    long long size;
    unsigned long start;
    unsigned long type;
};

TEST(PartitionGeometry, Listings) {
    // All five fields must be there. Tabs and runs of blanks separate them equally well, and "83"
    // is read as 0x83, which is 131.
    const ListingCase cases[] = {
        {"/dev/sda5\t1333332\t\t2000000  666669 83\n", 666669, 1333332, 0x83},
        {"/dev/sda1 1 2 530082 0\n/dev/sda2 9 9 9 9\n", 530082, 1, 0},  // the first line only
        {"/dev/sda1 1 2 3\n", -1, 77, 77},                                // four fields
        {"", -1, 77, 77},
    };
    for (const ListingCase &c : cases) {
        sandbox::InstallFake(kSfdisk, {sandbox::FakeAnswer{0, c.output}});
        // Set again for each listing, so values from the previous one cannot pass for a result.
        unsigned long start = 77, type = 77;
        EXPECT_EQ(QVELDiskPartitionGeometryGet(1, "sda", &start, &type), c.size) << c.output;
        EXPECT_EQ(start, c.start) << c.output;
        EXPECT_EQ(type, c.type) << c.output;
    }
}

TEST(PartitionGeometry, BadArgumentsRunNothing) {
    // The fake would answer with a valid listing, so -1 can only come from the argument checks.
    // The empty call list confirms that the tool was not started.
    sandbox::InstallFake(kSfdisk, {sandbox::FakeAnswer{0, "/dev/sda1 1 2 3 83\n"}});
    unsigned long start, type;
    EXPECT_EQ(QVELDiskPartitionGeometryGet(0, "sda", &start, &type), -1);
    EXPECT_EQ(QVELDiskPartitionGeometryGet(-2, "sda", &start, &type), -1);
    EXPECT_EQ(QVELDiskPartitionGeometryGet(1, nullptr, &start, &type), -1);
    // A name too long for the device argument would name another device.
    EXPECT_EQ(QVELDiskPartitionGeometryGet(1, std::string(60, 'd').c_str(), &start, &type), -1);
    EXPECT_TRUE(sandbox::FakeCalls(kSfdisk).empty());
}

TEST(PartitionGeometry, ToolMissing) {
    // Removes whatever stands at the tool's path; failing to start it must give -1, like a bad
    // listing.
    fs::remove(kSfdisk);
    unsigned long start, type;
    EXPECT_EQ(QVELDiskPartitionGeometryGet(1, "sda", &start, &type), -1);
}
}  // namespace

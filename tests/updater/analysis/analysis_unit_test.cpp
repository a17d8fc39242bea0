// Pure rules of the analysis: dotted version comparison and the system
// partition's capacity, with the disks behind the probe replaced.
#include <cstdint>
#include <map>

#include <gtest/gtest.h>

#include "analysis_internal.hpp"
#include "updater/analysis.h"

namespace {
// Checks version ordering as a plain table, then the system partition's capacity through a fixture
// that swaps the disk probe for lambdas reading one shared set of fake disks. Each partition test
// first fills those fake disks and then calls the real size rules, which reach the fakes through
// the probe. The size tests ask for the largest size that fits and for 1 KB more, so a limit that
// drifts either way is caught.
TEST(UpdtVersionString, Table) {
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {
        {"6.2.1", "6.2", 1}, {"6.2", "6.2.1", -1}, {"1.beta", "1.rc", -1}, {"1.rc", "1.beta", 1},
        {"1.alpha", "1.beta", -1}, {"1.RC", "1.rc", 0}, {"1.0", "1.0.", 0}, {"1.", "1.0.1", -1},
        {"1.0.1", "1.", 1}, {"1", "1.", 0}, {"", "1", -1}, {"1", "", 1}, {"", "", 0},
        {"10.0", "9.9", 1}, {"6.2", "6.10", -1}, {"1.rc", "1.0", -1}, {"1.x", "1.0", 0},
        {"2.0.7", "2.0.7", 0}, {"1.", "1.alpha", 1},  // an empty component ranks 0, above the words
    };
    for (const auto &c : cases) EXPECT_EQ(UPDTCompareVersionString(c.a, c.b), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(UPDTCompareVersionString(nullptr, "1"), 0);
    EXPECT_EQ(UPDTCompareVersionString("1", nullptr), 0);
    // Only the first 31 characters take part.
    EXPECT_EQ(UPDTCompareVersionString("1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.2"), 0);
}

// ---- the system partition, with the disks replaced ----

struct FakeDisks {
    bool raid = false, tovik = false;
    int raidResult = 0;
    uint64_t raidBytes = 0;
    std::map<int, std::pair<long long, unsigned long>> parts;  // number -> sectors, start
};
// The probe lambdas capture nothing and read this global at call time, so a test can change the
// disks after SetUp and the next call sees it.
FakeDisks gDisks;

class UpdtSystemPartition : public ::testing::Test {
protected:
    void SetUp() override {
        // Probe() hands out a reference to shared state, so it is copied before being overwritten;
        // without the restore in TearDown, later tests would run on the fakes.
        saved_ = updt::analysis::Probe();
        gDisks = FakeDisks{};
        auto &p = updt::analysis::Probe();
        p.supportRaid = [] { return gDisks.raid ? TRUE : FALSE; };
        p.isTovikNxm = [] { return gDisks.tovik ? TRUE : FALSE; };
        p.blockDeviceBytes = [](const char *dev, uint64_t *bytes) {
            EXPECT_STREQ(dev, "/dev/md0");
            *bytes = gDisks.raidBytes;
            return gDisks.raidResult;
        };
        p.partitionGeometry = [](int part, const char *disk, unsigned long *start, unsigned long *type) -> long long {
            EXPECT_STREQ(disk, "sda");
            *type = 0x83;
            auto it = gDisks.parts.find(part);
            // A partition missing from the map reads as a failure: -1 is returned and *start is
            // left unwritten.
            if (it == gDisks.parts.end()) return -1;
            *start = it->second.second;
            return it->second.first;
        };
    }
    void TearDown() override { updt::analysis::Probe() = saved_; }
    updt::analysis::DiskProbe saved_{};
};

TEST_F(UpdtSystemPartition, OldLayoutsGrowWhenTheDataPartitionStartsLate) {
    // Capacity is normally sectors / 2 in KB: 530082 gives 265041, less the 10240 reserve leaves
    // 254801. An old size whose data partition starts at sector 1333332 or later counts as 361431
    // KB instead, leaving 351191.
    struct Case {
        long long sectors;
        unsigned long dataStart;
        bool tovik;
        int64_t fitsKB;  // the most that fits (capacity - 10240)
    } cases[] = {
        {530082, 1333332, false, 361431 - 10240},
        {530082, 1333331, false, 265041 - 10240},  // not resizeable: sectors / 2
        {273042, 1400000, false, 361431 - 10240},
        {530083, 1400000, false, 265041 - 10240},  // not one of the old sizes
        {530082, 1333332, true, 361431 - 10240},   // partitions 5 and 7
    };
    for (const auto &c : cases) {
        gDisks = FakeDisks{};
        gDisks.tovik = c.tovik;
        gDisks.parts[c.tovik ? 5 : 1] = {c.sectors, 2048};
        gDisks.parts[c.tovik ? 7 : 3] = {4000000, c.dataStart};
        EXPECT_TRUE(UPDTCheckSystemPartitionSize(c.fitsKB)) << c.sectors << " " << c.dataStart;
        EXPECT_FALSE(UPDTCheckSystemPartitionSize(c.fitsKB + 1)) << c.sectors << " " << c.dataStart;
    }
}

TEST_F(UpdtSystemPartition, Resizeable) {
    // Only the data partition is needed here, because the system partition's sector count is
    // passed as the argument.
    gDisks.parts[3] = {4000000, 1333332};
    EXPECT_TRUE(UPDTIsSystemPartitionResizeable(530082));
    EXPECT_TRUE(UPDTIsSystemPartitionResizeable(273042));
    EXPECT_FALSE(UPDTIsSystemPartitionResizeable(530081));
    gDisks.parts[3] = {4000000, 1333331};
    EXPECT_FALSE(UPDTIsSystemPartitionResizeable(530082));
    gDisks.parts.clear();
    EXPECT_FALSE(UPDTIsSystemPartitionResizeable(530082));  // geometry unreadable
}

TEST_F(UpdtSystemPartition, RaidModelsMeasureMd0) {
    gDisks.raid = true;
    // 64 MiB plus 1023 bytes is 65536 KB after rounding down, so 55296 fits and 55297 does not.
    gDisks.raidBytes = 64ull * 1024 * 1024 + 1023;  // rounded down to KB
    EXPECT_TRUE(UPDTCheckSystemPartitionSize(65536 - 10240));
    EXPECT_FALSE(UPDTCheckSystemPartitionSize(65536 - 10240 + 1));
    // raidBytes still holds a good size, so the refusal must come from the result code.
    gDisks.raidResult = -1;
    EXPECT_FALSE(UPDTCheckSystemPartitionSize(0));
    gDisks.raidResult = -2;
    EXPECT_FALSE(UPDTCheckSystemPartitionSize(0));
}

TEST_F(UpdtSystemPartition, UnreadableGeometryAndHugeSizes) {
    EXPECT_FALSE(UPDTCheckSystemPartitionSize(0));  // no partition 1
    // 1000000 sectors are 500000 KB, so 489760 KB is the most that fits.
    gDisks.parts[1] = {1000000, 2048};
    gDisks.parts[3] = {4000000, 1000000};
    EXPECT_TRUE(UPDTCheckSystemPartitionSize(500000 - 10240));
    // The partitions stay readable, so this reaches the arithmetic: adding 10240 to INT64_MAX in
    // the comparison would overflow.
    EXPECT_FALSE(UPDTCheckSystemPartitionSize(INT64_MAX));  // no overflow into a pass
}
}  // namespace

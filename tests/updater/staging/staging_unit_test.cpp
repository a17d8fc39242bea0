// Pure pieces of the staging and the listing of a recovery copy.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "staging_internal.hpp"
#include "updater/recovery.h"

namespace {
using namespace updt::staging;

TEST(UpdtStagingPure, RoomToDecompressNeedsTheSumPlusTenMegabytes) {
    struct Row {
        int64_t need;
        uint64_t free;
        bool decompress;
    } rows[] = {
        {100, 10340, true},   // exactly the need plus 10240 KB
        {100, 10339, false},  // one KB less
        {100, 1u << 30, true},
        {0, 1u << 30, false},  // a sum of 0 never decompresses
        {-5, 1u << 30, false},
    };
    // A need of -5 plus 10240 is 10235, far below the free space of that row, so only a separate
    // check of the sign can refuse it.
    for (const Row &r : rows) EXPECT_EQ(RoomToDecompress(r.need, r.free), r.decompress) << r.need << " " << r.free;
}

TEST(UpdtStagingPure, TheNeedIsTheSumOfTheFourExtractSizes) {
    constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    struct Row {
        int64_t package, extract, indexdb, image, need;
    } rows[] = {
        {100, 200, 30, 4, 334},
        {0, 0, 0, 0, 0},
        {-50, 20, 0, 0, -30},
        // Sizes of a patch's VERSION that overflow the sum stay at the end of
        // the range: far too big to decompress, never a small or negative need.
        {kMax, 1, 0, 0, kMax},
        {1, 2, kMax, kMax, kMax},
        {kMin, -1, 0, 0, kMin},
    };
    // The first row uses 100, 200, 30 and 4, so a field that is skipped or counted twice changes
    // the 334. In the row with two maxima the sum must stay at the limit through a further
    // addition, so clamping once is not enough.
    for (const Row &r : rows) {
        PATCH_VERSION_INFO info{};
        info.packageextractsize = r.package;
        info.extractsize = r.extract;
        info.indexdbextractsize = r.indexdb;
        info.qvelhdpackimgextractsize = r.image;
        EXPECT_EQ(ExtractNeedKB(info), r.need) << r.package << " " << r.extract << " " << r.indexdb << " " << r.image;
    }
}

TEST(UpdtStagingPure, DecompressProgressIsSeventyPercentOfTheWrittenShare) {
    struct Row {
        int64_t written, extract;
        int value;
    } rows[] = {
        {500000, 1000000, 35},  // half of the archive
        {0, 1000, 0},
        {1000, 1000, 70},
        {999, 1000, 69},   // 99 % -> 69.3, truncated
        {900, 1000, 62},    // 90 * 0.7 is just below 63 in floating point
        {2000, 1000, 140},  // a longer output than announced (capped by the writer)
        {10, 0, -1},        // no extract size: no value
        {10, -1, -1},
    };
    // The 900 row pins the floating-point result: integer arithmetic, 900 * 70 / 1000, would give
    // 63 and fail here. Values above 70 pass through unchanged, so a caller must cap them, and
    // must treat -1 as no report.
    for (const Row &r : rows)
        EXPECT_EQ(DecompressProgress(r.written, r.extract), r.value) << r.written << "/" << r.extract;
}

TEST(UpdtStagingPure, ManifestLineHasTheCksumLineThenTheSample) {
    EXPECT_EQ(ManifestLine("3053911431 1048576 QvelUpgrade.tar", 1049000, 512),
              "3053911431 1048576 QvelUpgrade.tar 1049000 512\n");
    // Cut lines would not match the archive: too long is no line at all.
    EXPECT_EQ(ManifestLine(std::string(240, 'x'), 1234567890123, 1020), "");
    // Here it is 240 + 2 + 2 and the newline, 245 in all, which still fits.
    EXPECT_EQ(ManifestLine(std::string(240, 'x'), 1, 2).size(), 245u);
}

class UpdtListPatchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a literal.
        char tmpl[] = "/tmp/updt-list-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    void File(const std::string &name) { std::ofstream(dir_ + "/" + name) << name; }
    void Dir(const std::string &name) { ASSERT_EQ(mkdir((dir_ + "/" + name).c_str(), 0755), 0); }

    std::set<std::string> List(int expect = 0) {
        char rows[UPDT_RECOVERY_ROWS][UPDT_PATCH_NAME_SIZE];
        // Starts at -1, so if the call leaves the count alone the loop below reads no
        // uninitialised row. The names are collected on failure too, which lets a test see what a
        // full table kept.
        int count = -1;
        EXPECT_EQ(UPDTListPatchFiles(dir_.c_str(), rows, sizeof rows, &count), expect);
        std::set<std::string> names;
        for (int i = 0; i < count; ++i) names.insert(rows[i]);
        return names;
    }
    std::string dir_;
};

TEST_F(UpdtListPatchFiles, TakesBootFilesAndTheSasToolOnly) {
    for (const char *f : {"zImage", "rd.gz", "VERSION", "hda1.tgz", "checksum.qvel", "indexdb.txz",
                          "qvelhdpack_img.txz", "Quarvell.sig", "RedBoot.msys", "it's a name", "-n"})
        File(f);
    Dir("packages");
    Dir("sas_fw_upgrade_tool");
    // The link points to a regular file that is itself accepted, so leaving it out of the result
    // shows that the entry is judged and not its target. The fifo covers an entry that is neither
    // file, folder nor link.
    ASSERT_EQ(symlink("zImage", (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    // Compared as a set, because a directory is read in no defined order.
    EXPECT_EQ(List(), (std::set<std::string>{"zImage", "rd.gz", "VERSION", "it's a name", "-n",
                                             "sas_fw_upgrade_tool"}));
}

TEST_F(UpdtListPatchFiles, AFullTableStopsWithMinusSevenAndKeepsTheNamesTaken) {
    // One file more than the 32 rows of the table, so the last one finds no place.
    for (int i = 0; i < 33; ++i) File("f" + std::to_string(i));
    EXPECT_EQ(List(-7).size(), 32u);

    char rows[3][UPDT_PATCH_NAME_SIZE];
    int count = 0;
    // The size is passed in bytes, and the number of rows follows from it: three names of
    // UPDT_PATCH_NAME_SIZE give three rows.
    EXPECT_EQ(UPDTListPatchFiles(dir_.c_str(), rows, sizeof rows, &count), -7);
    EXPECT_EQ(count, 3);
}

TEST_F(UpdtListPatchFiles, BadArgumentsAndAMissingDirectory) {
    char rows[2][UPDT_PATCH_NAME_SIZE];
    // Starts at 9 so that the final 0 must have been written by a call: a missing directory
    // reports no names, not an old count.
    int count = 9;
    EXPECT_EQ(UPDTListPatchFiles(nullptr, rows, sizeof rows, &count), -1);
    EXPECT_EQ(UPDTListPatchFiles(dir_.c_str(), nullptr, sizeof rows, &count), -1);
    EXPECT_EQ(UPDTListPatchFiles(dir_.c_str(), rows, 0, &count), -1);
    EXPECT_EQ(UPDTListPatchFiles(dir_.c_str(), rows, sizeof rows, nullptr), -1);
    EXPECT_EQ(UPDTListPatchFiles((dir_ + "/none").c_str(), rows, sizeof rows, &count), -5);
    EXPECT_EQ(count, 0);
}
}  // namespace

// Manifest parsing, sampling and the manifest rules that need no tool run:
// FIFOs, character devices and symbolic links get fixed tool results.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cksum_internal.hpp"
#include "qvel/cksum.h"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qvel::cksum;

namespace {
using qvel::test::TempDir;
using qvel::test::WriteFile;

// ---- field splitting ----

TEST(CksumParse, EntryLines) {
    // 255 characters is the longest name the parser accepts, so these two lie on either side of
    // the limit.
    const std::string name255(255, 'n'), name256(256, 'n');
    struct Case {
        std::string line;
        bool ok;
    } cases[] = {
        {"123 45 name 50 300\n", true},
        {" \t123\t45  name\t50 300 trailing words\n", true},
        {"123 45 name 50 300", true},  // no newline at the end
        {"123 45 name 50\n", false},   // four fields
        {"123 45 name 50 \n", false},  // blank but no fifth field
        {"123 45 name\n", false},
        {"1234567890123456 45 name 50 300\n", false},  // 16th character starts a field without a blank
        {"123 45 " + name255 + " 50 300\n", true},
        {"123 45 " + name256 + " 50 300\n", false},
        {"   \n", false},
    };
    for (const auto &c : cases) {
        Entry e;
        EXPECT_EQ(ParseEntry(c.line, &e), c.ok) << c.line;
    }
    Entry e;
    ASSERT_TRUE(ParseEntry(" 123\t45 a/b 50 300 x\n", &e));
    // The fields stay text. The manifest check relies on this for the CRC, where "00" must not
    // equal "0".
    EXPECT_EQ(e.crc, "123");
    EXPECT_EQ(e.size, "45");
    EXPECT_EQ(e.name, "a/b");
    EXPECT_EQ(e.posPlusSize, "50");
    EXPECT_EQ(e.sum, "300");
}

TEST(CksumParse, TrailerLines) {
    // The keyword is case-sensitive and must stand as a whole word after the hash sign; the blank
    // between them is optional, but all three numbers are required.
    struct Case {
        const char *line;
        bool ok;
    } cases[] = {
        {"# Qvelcksum 1 2 3\n", true},
        {"#Qvelcksum\t1 2 3 anything after\n", true},
        {"# qvelcksum 1 2 3\n", false},
        {"# Qvelcksumx 1 2 3\n", false},
        {"# Qvelcksum 1 2\n", false},
        {"# Qvelcksum 1 2 \n", false},
        {"# Qvelcksum1 2 3\n", false},
        {"Qvelcksum 1 2 3\n", false},
    };
    for (const auto &c : cases) {
        Trailer t;
        EXPECT_EQ(ParseTrailer(c.line, &t), c.ok) << c.line;
    }
    Trailer t;
    ASSERT_TRUE(ParseTrailer("# Qvelcksum 10 -20 30x\n", &t));
    // Unlike an entry's fields, the totals are converted to signed numbers.
    EXPECT_EQ(t.sizes, 10);
    EXPECT_EQ(t.positions, -20);
    EXPECT_EQ(t.sums, 30);  // trailing garbage ends the number
}

TEST(CksumParse, ToolResultLine) {
    EXPECT_TRUE(ResultMatches("3015617425 6 /x/y\n", "3015617425", "6"));
    EXPECT_TRUE(ResultMatches(" \t0 0\n", "0", "0"));
    EXPECT_FALSE(ResultMatches("3015617425 7 /x/y\n", "3015617425", "6"));
    EXPECT_FALSE(ResultMatches("3015617426 6 /x/y\n", "3015617425", "6"));
    // The expected CRC is only a prefix of this one, so the comparison has to cover the whole
    // field.
    EXPECT_FALSE(ResultMatches("30156174250 6\n", "3015617425", "6"));
    EXPECT_FALSE(ResultMatches("3015617425\n", "3015617425", "6"));
    EXPECT_FALSE(ResultMatches("", "0", "0"));
    EXPECT_FALSE(ResultMatches("\n", "0", "0"));
}

TEST(CksumParse, ContainmentByWholeComponents) {
    struct Case {
        const char *dir, *file;
        bool inside;
    } cases[] = {
        {"/a/dir", "/a/dir/x", true},   {"/a/dir", "/a/dir/sub/x", true}, {"/a/dir", "/a/dir", true},
        {"/a/dir", "/a/dir2/x", false}, {"/a/dir", "/a/dirx", false},     {"/a/dir", "/a/di", false},
        {"/a/dir", "/b/x", false},      {"/", "/anything", true},
    };
    // A plain prefix comparison would put /a/dir2/x inside /a/dir. The match must end at a slash
    // or at the end of the path, and "/" needs care because it already ends in a slash.
    for (const auto &c : cases) EXPECT_EQ(PathInside(c.dir, c.file), c.inside) << c.dir << " " << c.file;
}

// ---- sampling ----

TEST(CksumSample, WindowOfATenByteFile) {
    TempDir d;
    // The bytes count up from 1, so a window starting at p sums to 4p + 10 and every start gives a
    // different sum.
    WriteFile(d / "f", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
    // The request is position plus size, so 14 asks for position 4 of this ten-byte file. A window
    // too near the end is not clamped to the last full one but moved back by four: 19 means 9 and
    // becomes 5. A request of 9 is below the size and yields no position.
    struct Case {
        int64_t requested, pos, sum;
        QVELERR rc;
    } cases[] = {
        {14, 4, 5 + 6 + 7 + 8, ERR_SUCCESS},   // bytes 4..7
        {19, 5, 6 + 7 + 8 + 9, ERR_SUCCESS},   // position 9 moves back to 5
        {16, 6, 7 + 8 + 9 + 10, ERR_SUCCESS},  // last full window
        {17, 3, 4 + 5 + 6 + 7, ERR_SUCCESS},   // 7 + 3 reaches the end: back by four
        {10, 0, 1 + 2 + 3 + 4, ERR_SUCCESS},
        {9, 0, 0, ERR_UPDATE_OFFSET},
    };
    for (const auto &c : cases) {
        // The outputs start at -1, a value no successful case expects, so one left unwritten would
        // show.
        int64_t pos = c.requested, sum = -1, size = -1;
        ASSERT_EQ(QVELCksumFileSample((d / "f").c_str(), &pos, &sum, &size), c.rc) << c.requested;
        if (c.rc != ERR_SUCCESS) continue;
        EXPECT_EQ(pos, c.pos) << c.requested;
        EXPECT_EQ(sum, c.sum) << c.requested;
        EXPECT_EQ(size, 10);
    }
}

TEST(CksumSample, SmallFilesReadFromTheStart) {
    TempDir d;
    WriteFile(d / "two", "\xff\x10");
    // With size 2 these requests mean positions 0 to 3, the last two already past the data. A file
    // shorter than the window is read from its start whatever was asked.
    for (int64_t requested : {2, 3, 4, 5}) {
        int64_t pos = requested, sum = 0, size = 0;
        ASSERT_EQ(QVELCksumFileSample((d / "two").c_str(), &pos, &sum, &size), ERR_SUCCESS);
        EXPECT_EQ(pos, 0);
        // The sum is 255 + 16 = 271; with signed bytes it would be -1 + 16 = 15.
        EXPECT_EQ(sum, 0xff + 0x10);  // bytes count as unsigned
        EXPECT_EQ(size, 2);
    }
}

TEST(CksumSample, FixedValuesOfSpecialAndEmptyFiles) {
    TempDir d;
    WriteFile(d / "empty", "");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    // Creating a device node needs root privileges. On Linux, 1 and 3 are the numbers of
    // /dev/null.
    ASSERT_EQ(::mknod((d / "chr").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    struct Case {
        const char *name;
        int64_t pos, sum;
    } cases[] = {{"empty", 0, 2767}, {"fifo", 51, 1824}, {"chr", 130, 1814}};
    for (const auto &c : cases) {
        // The request of 12345 must have no influence: for these kinds of file the position and
        // sum are constants, and the size is reported as 0.
        int64_t pos = 12345, sum = 0, size = 99;
        ASSERT_EQ(QVELCksumFileSample((d / c.name).c_str(), &pos, &sum, &size), ERR_SUCCESS) << c.name;
        EXPECT_EQ(size, 0) << c.name;
        EXPECT_EQ(pos, c.pos) << c.name;
        EXPECT_EQ(sum, c.sum) << c.name;
    }
}

TEST(CksumSample, LinksSumTheirPositionWithoutReading) {
    TempDir d;
    ASSERT_EQ(::symlink("/nonexistent/target", (d / "l").c_str()), 0);  // 19 characters
    // A link's size is the length of its target text, so 26 - 19 gives position 7, and that
    // position is also the sum. The target does not exist, so following the link would fail.
    int64_t pos = 19 + 7, sum = 0, size = 0;
    ASSERT_EQ(QVELCksumFileSample((d / "l").c_str(), &pos, &sum, &size), ERR_SUCCESS);
    EXPECT_EQ(size, 19);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(sum, 7);
}

TEST(CksumSample, Failures) {
    TempDir d;
    int64_t pos = 0, sum = 0, size = 0;
    EXPECT_EQ(QVELCksumFileSample((d / "missing").c_str(), &pos, &sum, &size), ERR_STAT_FAILED);
    // The request has to exceed the directory's own size, or the call could end with
    // ERR_UPDATE_OFFSET before it tries to read.
    pos = 100000;
    EXPECT_EQ(QVELCksumFileSample(d.path().c_str(), &pos, &sum, &size), ERR_READ_FAILED);  // a directory
    EXPECT_EQ(QVELCksumFileSample(nullptr, &pos, &sum, &size), ERR_BAD_PARAMETERS);
    // A position near the top of the range must not overflow the window test.
    WriteFile(d / "two", "ab");
    // With size 2 the position becomes INT64_MAX - 2, and adding a four-byte window to it leaves
    // the signed range. Which error results is left open.
    pos = INT64_MAX;
    EXPECT_NE(QVELCksumFileSample((d / "two").c_str(), &pos, &sum, &size), ERR_SUCCESS);
}

// A writer picks a random window and stores position plus size; the verifier
// must land on the same window from that number.
TEST(CksumSample, RandomWindowIsStableForTheVerifier) {
    TempDir d;
    // The sizes lie below, at and just above the four-byte window, where moving it back matters
    // most.
    for (int size : {1, 2, 3, 4, 5, 7, 8, 64, 1000}) {
        std::string content;
        // Bytes four apart differ by 148 modulo 256, so neighbouring windows never have the same
        // sum and a shift by one is noticed.
        for (int i = 0; i < size; ++i) content.push_back(static_cast<char>(i * 37 + 11));
        WriteFile(d / "f", content);
        for (int round = 0; round < 50; ++round) {
            // A negative position asks the sampler to choose one itself; the rounds repeat because
            // a single choice would test a single window.
            int64_t pos = -1, sum = 0, len = 0;
            ASSERT_EQ(QVELCksumFileSample((d / "f").c_str(), &pos, &sum, &len), ERR_SUCCESS);
            ASSERT_GE(pos, 0);
            ASSERT_LT(pos, size);
            int64_t again = pos + len, sum2 = 0, len2 = 0;
            ASSERT_EQ(QVELCksumFileSample((d / "f").c_str(), &again, &sum2, &len2), ERR_SUCCESS);
            // The writer must report the position after any move back. For a ten-byte file, a
            // reported 7 would be moved to 3 on the second call and the sums would disagree.
            EXPECT_EQ(again, pos) << size;
            EXPECT_EQ(sum2, sum) << size;
        }
    }
}

// ---- manifests of files the tool does not read ----

class ManifestNoTool : public ::testing::Test {
protected:
    // The FIFO and the link need no tool run. The regular file is there so that the link resolves,
    // and no manifest in these tests lists it.
    void SetUp() override {
        dir_ = d_ / "dir";
        fs::create_directory(dir_);
        ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
        WriteFile(dir_ + "/target", "abc");
        ASSERT_EQ(::symlink("target", (dir_ + "/link").c_str()), 0);  // 6 characters
    }
    // Replaces the manifest on each call, so one test can try many in the same directory. With
    // trailer set to TRUE, a manifest without a trailer line fails.
    QVELERR Check(const std::string &manifest, BOOL trailer = FALSE) {
        WriteFile(dir_ + "/checksum.qvel", manifest);
        return QVELCksumManifestCheck(dir_.c_str(), trailer);
    }
    TempDir d_;
    std::string dir_;
    // A FIFO: CRC 0, size 0, any position, sum 1824; the link: size 6, sum = position.
    const std::string fifo_ = "0 0 fifo 51 1824\n";
    // 16 is position 10 plus size 6. The position may lie beyond the link's size because nothing
    // is read there.
    const std::string link_ = "0 6 link 16 10\n";
};

TEST_F(ManifestNoTool, EntriesAndTrailers) {
    // The trailer totals add up the columns of the two entries: sizes 0 + 6 = 6, positions plus
    // sizes 51 + 16 = 67, sums 1824 + 10 = 1834. The failing trailers change one total at a time,
    // so each is shown to be compared.
    struct Case {
        std::string manifest;
        QVELERR rc;
    } cases[] = {
        {fifo_, ERR_SUCCESS},
        {fifo_ + link_, ERR_SUCCESS},
        {fifo_ + "\n", ERR_BADPATCH},                       // blank line after the entry
        {fifo_ + "\n" + link_, ERR_BADPATCH},               // blank line between entries
        {"\n" + fifo_, ERR_BADPATCH},
        {"", ERR_BADPATCH},                                 // no entry at all
        {"# Qvelcksum 0 0 0\n", ERR_BADPATCH},             // a trailer alone verifies nothing
        {fifo_ + link_ + "# Qvelcksum 6 67 1834\n", ERR_SUCCESS},
        {fifo_ + link_ + "# Qvelcksum 6 67 1834\ngarbage\n\n", ERR_SUCCESS},  // not read after the trailer
        {fifo_ + link_ + "# qvelcksum 6 67 1834\n", ERR_BADPATCH},
        {fifo_ + link_ + "# Qvelcksum 7 67 1834\n", ERR_BADPATCH},
        {fifo_ + link_ + "# Qvelcksum 6 68 1834\n", ERR_BADPATCH},
        {fifo_ + link_ + "# Qvelcksum 6 67 1833\n", ERR_BADPATCH},
        {fifo_ + link_ + "# Qvelcksum 6 67\n", ERR_BADPATCH},
        {fifo_ + "0 0 fifo 51\n", ERR_BADPATCH},             // truncated entry
        {fifo_ + "0 0 fif", ERR_BADPATCH},                   // manifest cut mid-line
        {"1 0 fifo 51 1824\n", ERR_BADPATCH},                // CRC text differs
        {"0 1 fifo 51 1824\n", ERR_BADPATCH},                // size differs
        {"0 0 fifo 51 1825\n", ERR_BADPATCH},                // sum differs
        {"00 0 fifo 51 1824\n", ERR_BADPATCH},               // CRC compared as text
        {"0 6 link 5 10\n", ERR_UPDATE_OFFSET},              // position plus size below the size
        {"0 0 missing 51 1824\n", ERR_BADPATCH},             // not resolvable
        {"0 0 fifo 51 1824 " + std::string(600, 'x') + "\n", ERR_BADPATCH},  // the rest of a long line fails
    };
    for (const auto &c : cases) EXPECT_EQ(Check(c.manifest), c.rc) << c.manifest;
}

TEST_F(ManifestNoTool, LastLineWithoutNewline) {
    // A final entry without a newline still counts, provided all five fields are there.
    EXPECT_EQ(Check(fifo_ + "0 6 link 16 10"), ERR_SUCCESS);
    EXPECT_EQ(Check(fifo_ + "0 6 link 16 10", TRUE), ERR_BADPATCH);
    EXPECT_EQ(Check(fifo_, TRUE), ERR_BADPATCH);
    // With a single entry the totals are that entry's own numbers.
    EXPECT_EQ(Check(fifo_ + "# Qvelcksum 0 51 1824\n", TRUE), ERR_SUCCESS);
}

TEST_F(ManifestNoTool, NamesThatLeaveTheDirectory) {
    // The name begins with "dir", so a comparison by characters would take this sibling for the
    // checked directory.
    fs::create_directory(d_ / "dir2");
    ASSERT_EQ(::mkfifo((d_ / "dir2/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((d_ / "outside").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((d_ / "outside").c_str(), (dir_ + "/escape").c_str()), 0);
    ASSERT_EQ(::symlink("../dir2", (dir_ + "/sibling").c_str()), 0);
    // Each name leads to a real FIFO and carries a FIFO's correct values, so leaving the directory
    // is the only reason to fail. The links look local by name, which means the resolved path has
    // to be judged.
    const char *names[] = {"../outside", "../dir2/fifo", "escape", "sibling/fifo", "./../dir/../outside"};
    for (const char *name : names)
        EXPECT_EQ(Check(std::string("0 0 ") + name + " 51 1824\n"), ERR_BADPATCH) << name;
    // Inside, even through "." and "..", is fine.
    EXPECT_EQ(Check("0 0 ./sub/../fifo 51 1824\n"), ERR_BADPATCH);  // "sub" does not exist
    // The same line now passes: a component must exist even when ".." leaves it again at once.
    fs::create_directory(dir_ + "/sub");
    EXPECT_EQ(Check("0 0 ./sub/../fifo 51 1824\n"), ERR_SUCCESS);
}

// A joined path longer than 255 characters is refused; cut, it would name
// another file (here a FIFO whose name is one character shorter).
TEST_F(ManifestNoTool, OverlongJoinedPathIsRefused) {
    // One character goes to the slash. A directory path of 20 characters, for example, leaves 234
    // for the name, and the joined path is then exactly 255 long.
    const size_t room = 255 - dir_.size() - 1;
    const std::string fits(room, 'a'), tooLong(room + 1, 'a');
    // The longer name must stay within the parser's own limit, or the entry would fail there and
    // the joined path would never be tested.
    ASSERT_LE(tooLong.size(), 255u);
    ASSERT_EQ(::mkfifo((dir_ + "/" + fits).c_str(), 0600), 0);
    EXPECT_EQ(Check("0 0 " + fits + " 51 1824\n"), ERR_SUCCESS);
    EXPECT_EQ(Check("0 0 " + tooLong + " 51 1824\n"), ERR_BADPATCH);
}

TEST_F(ManifestNoTool, CharacterDeviceEntry) {
    ASSERT_EQ(::mknod((dir_ + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    // The sampler reports position 130 for a character device, yet 0 is accepted here: the
    // manifest's position is not compared, only the sum.
    EXPECT_EQ(Check("0 0 null 0 1814\n"), ERR_SUCCESS);
    EXPECT_EQ(Check("0 0 null 0 1813\n"), ERR_BADPATCH);
}

TEST_F(ManifestNoTool, ArgumentsAndMissingManifest) {
    EXPECT_EQ(QVELCksumCheckDir(nullptr), ERR_USAGE);
    EXPECT_EQ(QVELCksumCheckDir(""), ERR_USAGE);
    EXPECT_EQ(QVELCksumManifestCheck("", FALSE), ERR_USAGE);
    // SetUp leaves no manifest behind, so this check has to come before one is written below.
    EXPECT_EQ(QVELCksumCheckDir(dir_.c_str()), ERR_OPEN_FAILED);
    WriteFile(dir_ + "/checksum.qvel", fifo_);
    EXPECT_EQ(QVELCksumCheckDir(dir_.c_str()), ERR_SUCCESS);
    EXPECT_EQ(QVELCksumCheckDir((dir_ + "/").c_str()), ERR_SUCCESS);
}

TEST_F(ManifestNoTool, HugePositionTotalsFailInsteadOfOverflowing) {
    std::string m;
    // Each entry is valid alone, since a FIFO accepts any position. The total passes the signed
    // 64-bit limit of about 9.22e18 at the 9224th entry, so the failure comes from the adding up.
    for (int i = 0; i < 10000; ++i) m += "0 0 fifo 999999999999999 1824\n";
    EXPECT_EQ(Check(m), ERR_BADPATCH);
}
}  // namespace

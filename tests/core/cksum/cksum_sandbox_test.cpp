// The manifest check with the tool run: the stand-in for the platform's
// "/usr/bin/cksum -o 3" is installed in the sandbox's /usr.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvel/cksum.h"
#include "support/sandbox.hpp"

namespace {
const std::string kSet = "/tmp/set";

// Copies the tool from CKSUM_STANDIN with mode 0755, as it is run as a program. EntryFor runs it
// too, so it must be in place before the first entry is made.
void InstallStandIn() {
    sandbox::WriteFile(QVEL_CKSUM_TOOL, sandbox::ReadFile(CKSUM_STANDIN), 0755);
}

// The content is reproducible: the same n and seed give the same bytes, so a test can rebuild a
// file and alter one byte. With seed 1, byte 0 is 17 and byte 1 is 148. The i >> 7 term keeps the
// data from repeating every 256 bytes: byte i + 256 is byte i plus 2, modulo 256.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return s;
}

// One manifest entry, as text and as the numbers Trailer adds up. The sampled position is not
// stored; posPlusSize - size gives it back.
struct Line {
    std::string text;
    int64_t size = 0, posPlusSize = 0, sum = 0;
};

// The entry a manifest writer makes: the tool's CRC and size, a random sample.
Line EntryFor(const std::string &name) {
    std::string path = kSet + "/" + name;
    // lstat, not stat, so that "link" is seen as a link and not as the file it points to.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no " + path);
    std::string crc = "0", size = "0";
    // Only regular files go to the tool. The block device and the fifo keep "0 0"; opening a fifo
    // to read would wait for a writer.
    if (S_ISREG(st.st_mode)) {
        auto r = sandbox::RunProcess({QVEL_CKSUM_TOOL, "-o", "3", path});
        if (r.status != 0) throw std::runtime_error("cksum failed on " + path);
        // Takes the first two fields and drops the path that the tool prints after them.
        std::istringstream(r.out) >> crc >> size;
    } else if (S_ISLNK(st.st_mode)) {
        // A link's size is the length of its target text, so "sub/loader" gives 10.
        size = std::to_string(st.st_size);
    }
    int64_t pos = -1, sum = 0, len = 0;
    if (QVELCksumFileSample(path.c_str(), &pos, &sum, &len) != 0) throw std::runtime_error("sample " + path);
    Line l;
    l.size = len;
    l.posPlusSize = pos + len;
    l.sum = sum;
    l.text = crc + " " + size + " " + name + " " + std::to_string(l.posPlusSize) + " " + std::to_string(sum) + "\n";
    return l;
}

// Adds up the three numbers of the lines passed in. The totals fit a manifest only if it lists
// those same entries; TruncatedManifestFails relies on a mismatch.
std::string Trailer(const std::vector<Line> &lines) {
    int64_t a = 0, b = 0, c = 0;
    for (const auto &l : lines) a += l.size, b += l.posPlusSize, c += l.sum;
    return "# Qvelcksum " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
}

// SetUp builds one file of each kind and records its entry in lines_ while the set is intact. A
// test then changes a file, the tool or the manifest text, and Check writes the manifest and runs
// the verification.
class CksumTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here leaves SetUp at once, before anything is written to /usr or /tmp,
        // and the test body is not run.
        ASSERT_TRUE(sandbox::Inside());
        InstallStandIn();
        sandbox::MakeDirs(kSet + "/sub");
        sandbox::WriteFile(kSet + "/zImage", Bytes(5000, 1));
        sandbox::WriteFile(kSet + "/rd.gz", Bytes(100000, 2));
        sandbox::WriteFile(kSet + "/sub/loader", "abc");
        sandbox::WriteFile(kSet + "/empty", "");
        struct stat boot {};
        ASSERT_EQ(::stat(sandbox::kBoot1, &boot), 0);
        // The node gets st_rdev, the number of the device that kBoot1 stands for, not st_dev, the
        // device that holds the node.
        ASSERT_EQ(::mknod((kSet + "/blk").c_str(), S_IFBLK | 0600, boot.st_rdev), 0);
        ASSERT_EQ(::mkfifo((kSet + "/fifo").c_str(), 0600), 0);
        sandbox::Symlink("sub/loader", kSet + "/link");
        // The order matters: tests use lines_[0] as zImage and lines_[1] as rd.gz.
        for (const char *n : {"zImage", "rd.gz", "sub/loader", "empty", "blk", "fifo", "link"})
            lines_.push_back(EntryFor(n));
        // Comes last, so that a message logged during the setup cannot satisfy a later
        // SyslogContains.
        sandbox::ClearSyslog();
    }
    std::string Entries() const {
        std::string m;
        for (const auto &l : lines_) m += l.text;
        return m;
    }
    // Writes the manifest into the set itself, replacing the previous one. With trailer TRUE the
    // totals line is required; QVELCksumCheckDir accepts a manifest with or without it.
    QVELERR Check(const std::string &manifest, BOOL trailer = FALSE) {
        sandbox::WriteFile(kSet + "/checksum.qvel", manifest);
        return trailer ? QVELCksumManifestCheck(kSet.c_str(), TRUE) : QVELCksumCheckDir(kSet.c_str());
    }
    std::vector<Line> lines_;
};

TEST_F(CksumTool, StandInSpeaksThePlatformForm) {
    sandbox::WriteFile("/tmp/hello", "hello\n");
    auto r = sandbox::RunProcess({QVEL_CKSUM_TOOL, "-o", "3", "/tmp/hello"});
    EXPECT_EQ(r.status, 0);
    // 909783072 is 0x363A3020.
    EXPECT_EQ(r.out, "909783072 6 /tmp/hello\n");  // the 32-bit CRC of the Ethernet
    r = sandbox::RunProcess({QVEL_CKSUM_TOOL, "/tmp/hello"});
    EXPECT_EQ(r.out, "3015617425 6 /tmp/hello\n");  // POSIX cksum without -o
    // Input from stdin has no name, so the output ends after the size.
    r = sandbox::RunProcess({QVEL_CKSUM_TOOL, "-o", "3"}, sandbox::RunOptions().Stdin("hello\n"));
    EXPECT_EQ(r.out, "909783072 6\n");
    EXPECT_NE(sandbox::RunProcess({QVEL_CKSUM_TOOL, "-o", "3", "/tmp"}).status, 0);
    EXPECT_NE(sandbox::RunProcess({QVEL_CKSUM_TOOL, "-o", "2", "/tmp/hello"}).status, 0);
}

TEST_F(CksumTool, GoodSetVerifies) {
    EXPECT_EQ(Check(Entries()), ERR_SUCCESS);
    EXPECT_EQ(Check(Entries() + Trailer(lines_)), ERR_SUCCESS);
    EXPECT_EQ(Check(Entries() + Trailer(lines_), TRUE), ERR_SUCCESS);
    EXPECT_EQ(Check(Entries(), TRUE), ERR_BADPATCH);
}

TEST_F(CksumTool, ToolGetsTheJoinedPath) {
    sandbox::InstallFake(QVEL_CKSUM_TOOL, {sandbox::FakeAnswer(0, "4 3 whatever\n")});
    // The sample covers all three bytes: position 0 plus length 3 gives 3, and 97 + 98 + 99 gives
    // 294.
    EXPECT_EQ(Check("4 3 sub/loader 3 294\n"), ERR_SUCCESS);  // 'a' + 'b' + 'c'
    auto calls = sandbox::FakeCalls(QVEL_CKSUM_TOOL);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args(), (std::vector<std::string>{"-o", "3", kSet + "/sub/loader"}));
}

TEST_F(CksumTool, ChangedByteOutsideTheSampleFails) {
    const Line &z = lines_[0];
    int64_t pos = z.posPlusSize - z.size;
    std::string content = Bytes(5000, 1);
    // A sample at 3000 puts the change at byte 10, one at 100 puts it at 4990. The size and the
    // sampled sum stay as listed, so only the tool's CRC can reveal the change.
    size_t at = pos > 2500 ? 10 : 4990;  // far from the sampled window
    content[at] = static_cast<char>(content[at] ^ 0x01);
    sandbox::WriteFile(kSet + "/zImage", content);
    EXPECT_EQ(Check(Entries()), ERR_BADPATCH);
}

TEST_F(CksumTool, ChangedSampleOrSizeFails) {
    const Line &z = lines_[0];
    std::string content = Bytes(5000, 1);
    // Flips one bit in the first sampled byte, which moves the sum by 64 and changes the CRC as
    // well.
    content[z.posPlusSize - z.size] ^= 0x40;
    sandbox::WriteFile(kSet + "/zImage", content);
    EXPECT_EQ(Check(Entries()), ERR_BADPATCH);
    sandbox::WriteFile(kSet + "/zImage", Bytes(5000, 1) + "x");
    EXPECT_EQ(Check(Entries()), ERR_BADPATCH);
}

TEST_F(CksumTool, MissingFileFailsOnItsRealPath) {
    ::unlink((kSet + "/rd.gz").c_str());
    EXPECT_EQ(Check(Entries()), ERR_BADPATCH);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get realpath[0x"));
}

TEST_F(CksumTool, TruncatedManifestFails) {
    std::string m = Entries();
    // Keeps the first entry whole and half of the second. The broken last line has to fail the
    // check, not be skipped.
    EXPECT_EQ(Check(m.substr(0, lines_[0].text.size() + lines_[1].text.size() / 2)), ERR_BADPATCH);
    // Cut at a line end, the shorter manifest still verifies what it lists;
    // with the trailer required it does not.
    std::string two = lines_[0].text + lines_[1].text;
    EXPECT_EQ(Check(two), ERR_SUCCESS);
    EXPECT_EQ(Check(two + Trailer(lines_)), ERR_BADPATCH);  // totals of all entries
}

TEST_F(CksumTool, NamesOutsideTheDirectoryFail) {
    sandbox::MakeDirs("/tmp/set2");
    // Both outside files hold the same bytes as zImage, so CRC, size and sample would match and
    // only the path can reject them. "/tmp/set2" also begins with the text "/tmp/set", so
    // comparing prefixes without the slash would let it through.
    sandbox::WriteFile("/tmp/set2/zImage", Bytes(5000, 1));
    sandbox::WriteFile("/tmp/x", Bytes(5000, 1));
    std::string zImage = lines_[0].text;
    for (const std::string name : {"../x", "../set2/zImage", "./../set/../x"}) {
        std::string line = zImage;
        line.replace(line.find("zImage"), 6, name);
        // Cleared for each name, or the message from the previous one would satisfy the check.
        sandbox::ClearSyslog();
        EXPECT_EQ(Check(line), ERR_BADPATCH) << name;
        EXPECT_TRUE(sandbox::SyslogContains("Realpath is not compatible with input path")) << name;
    }
    EXPECT_EQ(sandbox::FakeCallCount(QVEL_CKSUM_TOOL), 0);  // never read (the stand-in is no fake)
}

TEST_F(CksumTool, ToolMissingOrFailing) {
    sandbox::MakeDirs(kSet + "/adir");
    // The directory exists, so the path resolves and the failure comes from the tool. That gives
    // ERR_SYS_UNKNOWN, not the ERR_BADPATCH of a mismatch.
    EXPECT_EQ(Check("0 0 adir 0 0\n"), ERR_SYS_UNKNOWN);  // the tool cannot read a directory
    ::unlink(QVEL_CKSUM_TOOL);
    EXPECT_EQ(Check(Entries()), ERR_SYS_UNKNOWN);
}

TEST_F(CksumTool, SpecialFilesGetFixedResults) {
    EXPECT_EQ(Check("0 0 blk 0 2552\n"), ERR_SUCCESS);
    EXPECT_EQ(Check("0 0 blk 999 2552\n"), ERR_SUCCESS);  // its position is never read
    // The position is ignored but the sum is not: one less than 2552 fails.
    EXPECT_EQ(Check("0 0 blk 0 2551\n"), ERR_BADPATCH);
    EXPECT_EQ(Check("0 0 fifo 7 1824\n"), ERR_SUCCESS);
}

// The tool's result never goes through a fixed file in /tmp.
TEST_F(CksumTool, NoSharedResultFile) {
    sandbox::WriteFile("/tmp/victim", "keep");
    // Writing the tool's output to the fixed path would go through this link and overwrite "keep".
    sandbox::Symlink("/tmp/victim", QVEL_CKSUM_TMP_RESULT);
    EXPECT_EQ(Check(Entries()), ERR_SUCCESS);
    EXPECT_EQ(sandbox::ReadFile("/tmp/victim"), "keep");
    ::unlink(QVEL_CKSUM_TMP_RESULT);
    // A planted result matching the manifest does not make a changed file pass.
    sandbox::WriteFile(QVEL_CKSUM_TMP_RESULT, lines_[1].text);
    // Same length as before, but seed 3 instead of 2 shifts each byte by 17. The listed size still
    // fits, so a pass could only come from trusting the planted result.
    sandbox::WriteFile(kSet + "/rd.gz", Bytes(100000, 3));
    EXPECT_EQ(Check(Entries()), ERR_BADPATCH);
}

TEST_F(CksumTool, TmpResultCompare) {
    // Needs the result file to be absent, so it stands before the first WriteFile; a missing file
    // has its own code, apart from a mismatch.
    EXPECT_EQ(QVELCksumTmpResultCompare("123", "45"), ERR_OPEN_FAILED);
    // Leading blanks and a tab between the fields are accepted, and the path and the second line
    // are ignored.
    sandbox::WriteFile(QVEL_CKSUM_TMP_RESULT, "  123\t45 /x/y\nsecond line\n");
    EXPECT_EQ(QVELCksumTmpResultCompare("123", "45"), ERR_SUCCESS);
    EXPECT_EQ(QVELCksumTmpResultCompare("123", "46"), ERR_BADPATCH);
    // "12" is only the beginning of "123": the whole field has to match.
    EXPECT_EQ(QVELCksumTmpResultCompare("12", "45"), ERR_BADPATCH);
    // Only the first line counts. It is empty here, and the matching second line does not help.
    sandbox::WriteFile(QVEL_CKSUM_TMP_RESULT, "\n123 45\n");
    EXPECT_EQ(QVELCksumTmpResultCompare("123", "45"), ERR_BADPATCH);
}
}  // namespace

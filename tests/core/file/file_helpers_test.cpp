/*
 * Tests the helpers that look at files and directories: existence, touch, directory check, line
 * matching, directory listing and reading lines into a list. Each test that needs files builds
 * them in its own TempDir and calls the C function on them. It then checks the result together
 * with the last-error record, because some failures record a code and others must leave the record
 * alone. MarkLastError before a call and LastErrorUntouched after it tell these two apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_test_util.hpp"
#include "qvel/file.h"
#include "qvel/szlist.h"

namespace {
using qvel::test::ReadFile;
using qvel::test::TempDir;
using qvel::test::WriteFile;

// Copies the list's items into a vector so that they can be compared in one step. Directory
// listings come in no fixed order, so those checks ask for sorting; without it the list's own
// order is tested.
std::vector<std::string> Items(PQLIBSZLIST list, bool sorted = false) {
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(QLIBCSzListGet(list, i));
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

TEST(FileExist, RegularFilesOnlyLinksFollowed) {
    TempDir dir;
    WriteFile(dir.File("f"), "x");
    ASSERT_EQ(symlink("f", dir.File("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
    // All the calls up to the final check share this mark, so neither a false answer nor a null
    // path may record an error.
    qvel::test::MarkLastError();
    EXPECT_TRUE(QLIBCFileExist(dir.File("f").c_str()));
    EXPECT_TRUE(QLIBCFileExist(dir.File("link").c_str()));
    EXPECT_FALSE(QLIBCFileExist(dir.File("dangling").c_str()));
    EXPECT_FALSE(QLIBCFileExist(dir.File("d").c_str()));
    EXPECT_FALSE(QLIBCFileExist(dir.File("fifo").c_str()));
    EXPECT_FALSE(QLIBCFileExist(dir.File("missing").c_str()));
    EXPECT_FALSE(QLIBCFileExist(nullptr));
    EXPECT_TRUE(qvel::test::LastErrorUntouched());
}

TEST(FileTouch, CreatesMissingKeepsExisting) {
    TempDir dir;
    std::string f = dir.File("marker");
    EXPECT_EQ(QLIBCFileTouch(f.c_str()), 0);
    EXPECT_TRUE(QLIBCFileExist(f.c_str()));
    EXPECT_EQ(ReadFile(f), "");

    WriteFile(f, "content");
    // A time far in the past makes any update visible: the call on an existing file must keep both
    // its content and this modification time.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(f.c_str(), &old), 0);
    EXPECT_EQ(QLIBCFileTouch(f.c_str()), 0);
    EXPECT_EQ(ReadFile(f), "content");
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);

    qvel::test::MarkLastError();
    EXPECT_EQ(QLIBCFileTouch(dir.File("no/such/dir").c_str()), -1);
    EXPECT_TRUE(qvel::test::LastErrorUntouched()) << "a failed open records nothing";
    EXPECT_EQ(QLIBCFileTouch(dir.path().c_str()), -1);
    // A FIFO fails at once instead of waiting for a reader.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
    EXPECT_EQ(QLIBCFileTouch(dir.File("fifo").c_str()), -1);
    EXPECT_EQ(QLIBCFileTouch(nullptr), -1);
    // A null path does record an error, unlike the failed open above.
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(FileCheckDir, AbsoluteDirectoriesOnly) {
    TempDir dir;
    WriteFile(dir.File("f"), "x");
    EXPECT_TRUE(QLIBCFileCheckDir(dir.path().c_str()));
    EXPECT_FALSE(QLIBCFileCheckDir(dir.File("f").c_str()));
    qvel::test::MarkLastError();
    EXPECT_FALSE(QLIBCFileCheckDir(dir.File("missing").c_str()));
    EXPECT_TRUE(qvel::test::LastErrorUntouched());
    // A regular file stands where a directory is needed, so stat fails with ENOTDIR. That is
    // recorded, while a path that is merely missing is an ordinary false answer.
    EXPECT_FALSE(QLIBCFileCheckDir(dir.File("f/x").c_str()));  // ENOTDIR
    EXPECT_EQ(QLIBCErrGet(), ERR_STAT_FAILED);
    // The root directory is refused as a bad parameter, just like a relative, empty or null path.
    // The cast gives the braced list one element type, which the loop needs.
    for (const char *bad : {"tmp", "/", "", static_cast<const char *>(nullptr)}) {
        // Clearing the record makes each bad path prove that it sets the code itself.
        QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
        EXPECT_FALSE(QLIBCFileCheckDir(bad));
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
}

TEST(FileLineMatch, SubstringHeadTailCaseless) {
    // Flag 0x2 compares the head of the line, 0x4 its tail, 0x400 ignores case, and 0 looks for
    // the pattern anywhere. A line starting with # or ; does not match even when it contains the
    // pattern. The tail ends at the last line feed, so "a.cfg\nrest" ends in "cfg". "straße"
    // equals "STRASSE", so case is folded by Unicode rules and not byte by byte.
    struct {
        const char *line, *pattern;
        int flags;
        BOOL match;
    } cases[] = {
        {"abc\n", "bc", 0x4, TRUE},
        {"abc\n", "bc", 0x2, FALSE},
        {"abc\n", "ab", 0x2, TRUE},
        {"abc\n", "b", 0, TRUE},
        {"#abc", "abc", 0, FALSE},
        {";abc", "abc", 0, FALSE},
        {"abc", "abcd", 0x4, FALSE},
        {"abc", "bc", 0x6, FALSE},  // 0x2 decides
        {"a.cfg\nrest", "cfg", 0x4, TRUE},  // the end is the last line feed
        {"x.CFG", ".cfg", 0x404, TRUE},
        {"straße", "STRASSE", 0x400, TRUE},
        {"x.CFG", ".cfg", 0x4, FALSE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QLIBCFileLineMatch(c.line, c.pattern, c.flags), c.match) << c.line << " / " << c.pattern;
    EXPECT_FALSE(QLIBCFileLineMatch("a", "a", -1));
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_FALSE(QLIBCFileLineMatch("\xff\xfe", "a", 0x400)) << "invalid UTF-8 does not match";
}

TEST(FileEnumDir, TypesAndPatterns) {
    TempDir dir;
    WriteFile(dir.File("a.cfg"), "");
    WriteFile(dir.File("b.txt"), "");
    WriteFile(dir.File("#c.cfg"), "");
    ASSERT_EQ(mkdir(dir.File("sub.cfg").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.cfg", dir.File("link.cfg").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.File("dangling.cfg").c_str()), 0);

    PQLIBSZLIST list = QLIBCSzListAlloc(0);
    // Six entries exist but five are listed: the dangling link has no target whose type could be
    // read and is skipped.
    EXPECT_EQ(QLIBCFileEnumDir(dir.path().c_str(), nullptr, &list, 0), 5);
    EXPECT_EQ(Items(list, true), (std::vector<std::string>{"#c.cfg", "a.cfg", "b.txt", "link.cfg", "sub.cfg"}));
    QLIBCSzListReset(list);
    // Flag 0x80 keeps regular files, including links to them, and 0x4 compares the tail of the
    // name. "sub.cfg" drops out as a directory, and "#c.cfg" is missing although it ends in
    // ".cfg", in line with the comment rule of the line match.
    EXPECT_EQ(QLIBCFileEnumDir(dir.path().c_str(), ".cfg", &list, 0x80 | 0x4), 2);
    EXPECT_EQ(Items(list, true), (std::vector<std::string>{"a.cfg", "link.cfg"}));
    QLIBCSzListReset(list);
    QLIBCSzListPush(&list, "kept");
    // The result counts the items in the list and not just the new ones: "kept" and "sub.cfg" make
    // 2. Flag 0x40 selects directories.
    EXPECT_EQ(QLIBCFileEnumDir(dir.path().c_str(), nullptr, &list, 0x40), 2);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"kept", "sub.cfg"}));

    EXPECT_EQ(QLIBCFileEnumDir(dir.File("missing").c_str(), nullptr, &list, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(QLIBCFileEnumDir(dir.path().c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    QLIBCSzListFree(list);
}

TEST(FileReadLines, PiecesOfAtMost1023Bytes) {
    TempDir dir;
    std::string path = dir.File("f");
    // 1500 characters split into pieces of 1023 and 477, and the line feed goes with the second
    // piece.
    std::string longLine(1500, 'x');
    WriteFile(path, "one\n\n" + longLine + "\nlast");
    PQLIBSZLIST list = QLIBCSzListAlloc(0);
    EXPECT_EQ(QLIBCFileReadLines(path.c_str(), &list), 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"one\n", "\n", std::string(1023, 'x'),
                                                     std::string(477, 'x') + "\n", "last"}));
    EXPECT_EQ(QLIBCFileReadLines(dir.File("missing").c_str(), &list), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    // The pointer to the list is valid but the list is null; the function does not allocate one
    // and reports a bad parameter.
    PQLIBSZLIST none = nullptr;
    EXPECT_EQ(QLIBCFileReadLines(path.c_str(), &none), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    // A directory opens but reading it fails.
    EXPECT_EQ(QLIBCFileReadLines(dir.path().c_str(), &list), -1);
    QLIBCSzListFree(list);
}
}  // namespace

namespace {
// The directory and pattern arguments taken from the list being filled stay
// usable while the list grows.
TEST(FileEnumDir, ArgumentsFromTheGrowingList) {
    TempDir dir;
    for (int i = 0; i < 200; ++i) WriteFile(dir.File("entry-with-a-long-name-" + std::to_string(i) + ".cfg"), "");
    PQLIBSZLIST list = QLIBCSzListAlloc(0);
    QLIBCSzListPush(&list, dir.path().c_str());
    QLIBCSzListPush(&list, ".cfg");
    // 200 files plus the two strings pushed first make 202. Flags 0x84 combine regular files with
    // the tail match on ".cfg".
    EXPECT_EQ(QLIBCFileEnumDir(QLIBCSzListGet(list, 0), QLIBCSzListGet(list, 1), &list, 0x84), 202);
    // Makes sure the list really grew; without growth the arguments would never have been at risk
    // and the test would show nothing.
    EXPECT_GT(list->nSize, 512);
    QLIBCSzListFree(list);
}
}  // namespace

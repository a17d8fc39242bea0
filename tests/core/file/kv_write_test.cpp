/*
 * Checks the functions that edit key=value text files by comparing whole file contents before and
 * after a call. The tests write a starting text in a TempDir, call a function and look at its
 * return value, the file and, in several cases, the recorded error and the names left in the
 * directory. A table drives the single-key setter, whose result is also read back through the
 * getter; the hash-driven setter, key removal and text replacement have tests of their own. Where
 * permissions matter, a forked child drops root first, because root could read the file anyway.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_test_util.hpp"
#include "qvel/file.h"
#include "qvel/szhash.h"

namespace {
using qvel::test::ReadFile;
using qvel::test::TempDir;
using qvel::test::WriteFile;

// One table row; before and after are complete file contents, so a stray change to an unrelated
// line fails the row too. A null format gives a plain key=value line.
struct SetCase {
    const char *name;
    const char *before;
    const char *key;
    const char *value;
    const char *format;
    const char *after;
};

// A replaced line keeps its text up to the '=' and loses the rest, line ending included: "  Name =
// old" becomes "  Name =new", and "k=1\r\n" becomes "k=new\n" while the CRLF line after it stays.
const SetCase kSetCases[] = {
    {"first_replaced_later_dropped", "a=1\nk=2\nk=3", "k", "new", nullptr, "a=1\nk=new\n"},
    {"append_after_unterminated_line", "a=1", "k", "new", nullptr, "a=1\nk=new\n"},
    {"append_after_terminated_line", "a=1\n", "k", "new", nullptr, "a=1\nk=new\n"},
    {"empty_file", "", "k", "new", nullptr, "k=new\n"},
    {"line_keeps_its_key_spelling", "  Name = old\nx=1\n", "Name", "new", nullptr, "  Name =new\nx=1\n"},
    {"comments_untouched", "#k=1\n;k=2\nk=3\n", "k", "new", nullptr, "#k=1\n;k=2\nk=new\n"},
    {"crlf_lines_kept", "k=1\r\nb=2\r\n", "k", "new", nullptr, "k=new\nb=2\r\n"},
    {"line_without_equals", "k\nb=2\n", "k", "new", nullptr, "k=new\nb=2\n"},
    {"leading_equals_keeps_key", "=k=v\n", "k", "new", nullptr, "=k=new\n"},
    {"quoted_format", "a=1\n", "k", "new", "%s=\"%s\"\n", "a=1\nk=\"new\"\n"},
    {"percent_in_value_is_literal", "k=1\n", "k", "%s%d", nullptr, "k=%s%d\n"},
    {"value_with_equals", "k=1\n", "k", "a=b", nullptr, "k=a=b\n"},
    {"blank_lines_kept", "\n\nk=1\n\n", "k", "2", nullptr, "\n\nk=2\n\n"},
};

class SetKeyValue : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetKeyValue, RewritesTheFile) {
    const SetCase &c = GetParam();
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, c.before);
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), c.key, c.value, c.format), 1);
    EXPECT_EQ(ReadFile(path), c.after);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"conf"}) << "no temporary file left";
    // What was written reads back.
    char buf[32];
    // The getter returns the value length plus one, so "new" gives 4. In the quoted row the file
    // holds k="new" and the quotes are gone again after reading.
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), c.key, buf, sizeof buf, 0), static_cast<int>(strlen(c.value)) + 1);
    EXPECT_STREQ(buf, c.value);
}

// The row name becomes part of the test name, and gtest accepts just letters, digits and
// underscores there, with no duplicates.
INSTANTIATE_TEST_SUITE_P(Rules, SetKeyValue, ::testing::ValuesIn(kSetCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SetKeyValueFile, MissingFileIsCreatedWithTheLine) {
    TempDir dir;
    std::string path = dir.File("new.conf");
    // The format takes the key first and the value second, and it has to bring its own line feed.
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "extramsg", "no room", "%s=\"%s\"\n"), 1);
    EXPECT_EQ(ReadFile(path), "extramsg=\"no room\"\n");
}

TEST(SetKeyValueFile, FailuresLeaveEverythingAsItWas) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "k=1\n");
    EXPECT_EQ(QLIBCFileSetKeyValue(nullptr, "k", "v", nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), nullptr, "v", nullptr), -1);
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "k", nullptr, nullptr), -1);
    // A directory is no file to rewrite.
    EXPECT_EQ(QLIBCFileSetKeyValue(dir.path().c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    // A path under a regular file: not ENOENT, nothing is created.
    EXPECT_EQ(QLIBCFileSetKeyValue((path + "/x").c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    // A name that cannot even be opened is not created.
    EXPECT_EQ(QLIBCFileSetKeyValue((dir.path() + "/" + std::string(4090, 'x')).c_str(), "k", "v", nullptr), -1);
    // One check after all the failed calls is enough: a change made by an earlier call would still
    // be visible here.
    EXPECT_EQ(ReadFile(path), "k=1\n");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"conf"});
}

// Runs fn in a child with the identity of user nobody; returns its exit code.
template <typename Fn>
int AsNobody(Fn fn) {
    // The identity is dropped in a child because a root process that calls setuid cannot get root
    // back, and later tests still need it.
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first: after setuid the process no longer has the right to call
        // setgid. Exit code 99 marks a failed switch, apart from the codes fn returns.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which could
        // otherwise print buffered test output twice.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 98 stands for a child that was ended by a signal, so a crash in fn does not look like
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A file that cannot be read but could be written must not be truncated to
// one line: only a missing file is created.
TEST(SetKeyValueFile, UnreadableFileIsNotTruncated) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    TempDir dir;
    // User nobody must be able to enter the directory and create files in it, so that the file's
    // own mode is what makes the calls fail.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    std::string path = dir.File("conf");
    WriteFile(path, "a=1\nb=2\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    // Write permission for the owner and no read permission: opening for reading fails, while
    // opening for writing and truncating would succeed.
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    int code = AsNobody([&] {
        int r1 = QLIBCFileSetKeyValue(path.c_str(), "k", "v", nullptr);
        // The error is sampled before the next call can overwrite it.
        bool e1 = QLIBCErrGet() == ERR_OPEN_FAILED;
        PQLIBSZHASH set = QLIBCSzHashAlloc(0);
        QLIBCSzHashSetValue(&set, "k", "v");
        int r2 = QLIBCFileSetKeys(path.c_str(), set, nullptr, nullptr);
        bool e2 = QLIBCErrGet() == ERR_OPEN_FAILED;
        QLIBCSzHashFree(set);
        // A gtest failure recorded in the child would be lost to the parent, so the four
        // conditions are folded into the exit code.
        return r1 == -1 && e1 && r2 == -1 && e2 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(path), "a=1\nb=2\n");
}

// Builds a hash from literal pairs. The setter takes the address of the handle, so h is returned
// after the last insertion. The caller frees the result.
PQLIBSZHASH Hash(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    PQLIBSZHASH h = QLIBCSzHashAlloc(0);
    for (const auto &[k, v] : pairs) QLIBCSzHashSetValue(&h, k, v);
    return h;
}

TEST(SetKeys, ReplacesOnceAndConsumesTheHash) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "k=1\nk=2\n");
    PQLIBSZHASH set = Hash({{"k", "v"}});
    EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, nullptr, "%s=\"%s\"\n"), 1);
    // The pair is used up by the first k line, so the second one stays. This differs from
    // QLIBCFileSetKeyValue, which drops later lines of the same key.
    EXPECT_EQ(ReadFile(path), "k=\"v\"\nk=2\n");
    // The pairs that were written are taken out of the caller's hash, but the hash itself still
    // has to be freed.
    EXPECT_EQ(set->nPair, 0);
    QLIBCSzHashFree(set);
}

TEST(SetKeys, RemovesReplacesAndAppends) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "a=1\n  #c=0\nb=2\n\n\"c\" = 3\n");
    PQLIBSZHASH set = Hash({{"c", "9"}, {"d", "4"}});
    PQLIBSZHASH remove = Hash({{"a", ""}, {"zz", ""}});
    // The count of 3 is one removal (a), one replacement (c) and one appended line (d); zz matches
    // no line and adds nothing.
    EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, remove, nullptr), 3);
    // The comment after blanks stays; the quoted key is written trimmed.
    EXPECT_EQ(ReadFile(path), "  #c=0\nb=2\n\nc=9\nd=4\n");
    EXPECT_EQ(set->nPair, 0);
    // A removal key that was not found stays in the hash, so the caller can tell which keys were
    // absent.
    EXPECT_EQ(remove->nPair, 1);
    EXPECT_STREQ(QLIBCSzHashGetValue(remove, "zz"), "");
    QLIBCSzHashFree(set);
    QLIBCSzHashFree(remove);
}

TEST(SetKeys, AppendsInSlotOrderAfterAddingTheMissingNewline) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "x=1");
    // Home slots of a 31-slot hash: "abcde" 21, "ab" 13, "a" 4.
    PQLIBSZHASH set = Hash({{"abcde", "3"}, {"ab", "2"}, {"a", "1"}});
    EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, nullptr, nullptr), 3);
    // The pairs went in as abcde, ab, a; slots 4, 13 and 21 give the opposite order, so appending
    // in insertion order would fail here.
    EXPECT_EQ(ReadFile(path), "x=1\na=1\nab=2\nabcde=3\n");
    QLIBCSzHashFree(set);
}

// A line whose key text is blanks only has the key "": it is handled like
// any other key; a line with no text between its '=' characters is not.
TEST(SetKeys, BlankKeyTextIsTheEmptyKey) {
    // In "= =x" the leading '=' is skipped and the blank before the second one trims to "". In the
    // last row no line has key text, and the "" pair is not appended either, hence count 0.
    struct {
        const char *before;
        std::vector<std::pair<const char *, const char *>> set, remove;
        int count;
        const char *after;
    } cases[] = {
        {"= =x\nk=1\n", {{"", "v"}}, {}, 1, "=v\nk=1\n"},
        {"\"\"=x\nk=1\n", {}, {{"", ""}}, 1, "k=1\n"},
        {"==\n=\n", {{"", "v"}}, {}, 0, "==\n=\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        std::string path = dir.File("conf");
        WriteFile(path, c.before);
        auto fill = [](const auto &pairs) {
            PQLIBSZHASH h = QLIBCSzHashAlloc(0);
            for (const auto &[k, v] : pairs) QLIBCSzHashSetValue(&h, k, v);
            return h;
        };
        PQLIBSZHASH set = fill(c.set);
        // A row without removals passes null, which shows that the remove argument is optional.
        PQLIBSZHASH remove = c.remove.empty() ? nullptr : fill(c.remove);
        EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, remove, nullptr), c.count) << c.before;
        EXPECT_EQ(ReadFile(path), c.after) << c.before;
        QLIBCSzHashFree(set);
        QLIBCSzHashFree(remove);
    }
}

TEST(SetKeys, MissingFileIsCreatedWithMode0644) {
    TempDir dir;
    std::string path = dir.File("new.conf");
    PQLIBSZHASH set = Hash({{"k", "v"}});
    EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, nullptr, nullptr), 1);
    EXPECT_EQ(ReadFile(path), "k=v\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask strips the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_gid, getgid());
    EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    QLIBCSzHashFree(set);
}

TEST(RemoveKey, DropsEveryLineOfTheKey) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "a=1\nk=2\n#k=c\nb=3\n k = 4");
    // "k=2" and the unterminated " k = 4" both count, despite the blanks around the second key;
    // "#k=c" does not match.
    EXPECT_EQ(QLIBCFileRemoveKey(path.c_str(), "k"), 2);
    EXPECT_EQ(ReadFile(path), "a=1\n#k=c\nb=3\n");
}

TEST(RemoveKey, AbsentKeyLeavesFileAndTimeUntouched) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "a=1\n");
    // A time far in the past makes a rewrite visible even if it happens within the same second.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(QLIBCFileRemoveKey(path.c_str(), "k"), 0);
    EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The inode would change if the file were replaced by a new one with identical content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, 1000000000);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"conf"});

    // A missing file returns -1 without touching the last error, unlike the null key below, which
    // records one.
    qvel::test::MarkLastError();
    EXPECT_EQ(QLIBCFileRemoveKey(dir.File("missing").c_str(), "k"), -1);
    EXPECT_TRUE(qvel::test::LastErrorUntouched());
    EXPECT_EQ(QLIBCFileRemoveKey(path.c_str(), nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// The search goes on behind the replaced text: "aaaa" matches at offsets 0 and 2, not 1, and "aaa"
// keeps its last letter. It works on raw text, so comment lines change as well.
TEST(ReplaceSubStr, ReplacesLeftToRightWithoutOverlap) {
    struct {
        const char *before, *from, *to, *after;
        int count;
    } cases[] = {
        {"aaaa", "aa", "a", "aa", 2},
        {"abc\nb\n", "b", "bb", "abbc\nbb\n", 2},  // inserted text is not searched again
        {"#x=old\nold\n", "old", "new", "#x=new\nnew\n", 2},
        {"aaa", "aa", "", "a", 1},
    };
    for (const auto &c : cases) {
        TempDir dir;
        std::string path = dir.File("f");
        WriteFile(path, c.before);
        EXPECT_EQ(QLIBCFileReplaceSubStr(path.c_str(), c.from, c.to), c.count) << c.before;
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

TEST(ReplaceSubStr, AbsentTextAndBadArguments) {
    TempDir dir;
    std::string path = dir.File("f");
    WriteFile(path, "abc\n");
    EXPECT_EQ(QLIBCFileReplaceSubStr(path.c_str(), "x", "y"), 0);
    EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
    EXPECT_EQ(ReadFile(path), "abc\n");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"f"});
    EXPECT_EQ(QLIBCFileReplaceSubStr(path.c_str(), "", "y"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QLIBCFileReplaceSubStr(dir.File("missing").c_str(), "a", "b"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

TEST(Rewrite, KeepsModeOfTheOldFile) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "k=1\n");
    // 0640 differs from the 0644 of newly created files, so a replacement file made with the
    // default mode would be noticed.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "k", "2", nullptr), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}
}  // namespace

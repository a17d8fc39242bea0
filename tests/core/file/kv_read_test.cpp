/*
 * Tests how key/value files are read: a single value, a comparison with a fallback, the key of one
 * line, the check of a format string, and whole sets of pairs loaded into a hash. A table of small
 * files drives the single-value reader, and separate tests cover buffer sizes, long lines and
 * failures. The functions share most line rules but differ in which duplicate wins and in how they
 * treat an empty value, so a change to one rule should be checked against each group.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_test_util.hpp"
#include "qvel/file.h"
#include "qvel/szhash.h"
#include "qvel/szlist.h"

namespace {
using qvel::test::TempDir;
using qvel::test::WriteFile;

// One small file, a lookup in it and the expected outcome. The result counts the terminating zero,
// so "a b" gives 4, a present but empty value gives 1, and 0 means that no value was found.
struct ReadCase {
    const char *name;
    const char *content;
    const char *key;
    // With 0 the first line that has the key decides, even if it has no value. With 1 the last
    // line that has a value wins, so "k=1\nk\n" gives "1".
    int flags;
    int result;          // expected result
    const char *value;   // expected buffer content when result > 0
};

// The key/value line rules as the reader applies them.
const ReadCase kReadCases[] = {
    {"quoted_value_with_blanks", "key = \"a b\" \n", "key", 0, 4, "a b"},
    {"empty_after_equals_is_no_value", "key=\n", "key", 0, 0, nullptr},
    {"blanks_only_value_is_empty", "key=   \n", "key", 0, 1, ""},
    {"empty_quotes_give_empty_value", "key=\"\"\n", "key", 0, 1, ""},
    {"blanks_inside_quotes_stay", "k = \" x \"\n", "k", 0, 4, " x "},
    {"one_pair_of_quotes_only", "k=\"\"v\"\"\n", "k", 0, 4, "\"v\""},
    {"lone_quote_stays", "k=\"\n", "k", 0, 2, "\""},
    {"equals_inside_value", "a=b=c\n", "a", 0, 4, "b=c"},
    {"double_equals", "k==v\n", "k", 0, 3, "=v"},
    {"leading_equals_skipped", "=k=v\n", "k", 0, 2, "v"},
    {"hash_comment", "#key=1\n", "key", 0, 0, nullptr},
    {"hash_comment_not_keyed_either", "#key=1\n", "#key", 0, 0, nullptr},
    {"semicolon_comment", ";key=1\n", "key", 0, 0, nullptr},
    {"comment_after_blanks_is_a_key", "  # key=1\n", "# key", 0, 2, "1"},
    {"comment_after_blanks_hides_key", "  # key=1\n", "key", 0, 0, nullptr},
    {"no_inline_comments", "k=v # note\n", "k", 0, 9, "v # note"},
    {"first_match_wins", "k=1\nk=2\n", "k", 0, 2, "1"},
    {"flag_one_last_match_wins", "k=1\nk=22\n", "k", 1, 3, "22"},
    {"flag_one_skips_valueless_later_line", "k=1\nk\n", "k", 1, 2, "1"},
    {"first_match_without_value_decides", "k\nk=v\n", "k", 0, 0, nullptr},
    {"missing_trailing_newline", "x=1\nk=v", "k", 0, 2, "v"},
    {"crlf_line", "a=1\r\nk=v\r\n", "k", 0, 2, "v"},
    {"crlf_empty_value_is_present", "k=\r\n", "k", 0, 1, ""},
    {"keys_are_case_sensitive", "K=v\n", "k", 0, 0, nullptr},
    {"quoted_key", "\"k\"=v\n", "k", 0, 2, "v"},
    {"blanks_around_key", " \tk \t=v\n", "k", 0, 2, "v"},
    {"blank_lines_between", "a=1\n\n   \nk=2", "k", 0, 2, "2"},
    {"prefix_is_not_the_key", "kk=1\nk1=2\n", "k", 0, 0, nullptr},
    {"empty_file", "", "k", 0, 0, nullptr},
};

// Takes its parameter from kReadCases, so each row runs and is reported as a test of its own.
class KeyValueRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(KeyValueRead, FollowsTheLineRules) {
    const ReadCase &c = GetParam();
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, c.content);
    char buf[64];
    // The filler makes any write to the buffer visible, including a lone terminating zero.
    std::memset(buf, 'X', sizeof buf);
    qvel::test::MarkLastError();
    int r = QLIBCFileGetKeyValue(path.c_str(), c.key, buf, sizeof buf, c.flags);
    EXPECT_EQ(r, c.result);
    // An empty value is a success with result 1 and must not touch the error record. Result 0
    // records ERR_KEY_NOT_FOUND although it is not -1.
    if (c.result > 0) {
        EXPECT_STREQ(buf, c.value);
        EXPECT_TRUE(qvel::test::LastErrorUntouched());
    } else {
        EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
        EXPECT_EQ(buf[0], 'X') << "buffer must stay untouched";
    }
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, KeyValueRead, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyValueReadBuffer, ExactFitSizeQueryAndOverflow) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "k=abcd\n");
    char buf[8];

    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "k", buf, 5, 0), 5);  // 4 characters and the zero
    EXPECT_STREQ(buf, "abcd");

    std::memset(buf, 'X', sizeof buf);
    // One byte short: "abcd" needs 5 with its zero. The call fails as a whole and does not cut the
    // value.
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "k", buf, 4, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(buf[0], 'X') << "no part of a value that does not fit";

    // A real buffer of size 0 is simply too small, whereas a null buffer with size 0, used below,
    // asks for the size needed.
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "k", buf, 0, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_NOT_ENOUGH_MEMORY);

    qvel::test::MarkLastError();
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "k", nullptr, 0, 0), 5);
    EXPECT_TRUE(qvel::test::LastErrorUntouched());
}

TEST(KeyValueReadBuffer, LongLinesAreReadWhole) {
    TempDir dir;
    std::string path = dir.File("conf");
    std::string big(100000, 'v');
    WriteFile(path, std::string("pad=") + std::string(70000, 'p') + "\nk=" + big + "\n");
    // 100000 characters plus the zero. The 70000-character line before it must be passed over as
    // one line as well.
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "k", nullptr, 0, 0), 100001);
    std::string buf(100001, '\0');
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "k", buf.data(), 100001, 0), 100001);
    // Going through c_str() stops at the zero, which drops the extra byte that the buffer holds
    // for it.
    EXPECT_EQ(std::string(buf.c_str()), big);
}

TEST(KeyValueReadErrors, BadParametersMissingFileAndDirectory) {
    TempDir dir;
    std::string path = dir.File("conf");
    WriteFile(path, "k=v\n");
    char buf[8];
    // Each row breaks one rule: null path, null key, negative flags, and a null buffer with a size
    // other than 0. Only the pair of null and 0 is a valid size query.
    struct {
        const char *path, *key;
        char *buf;
        int size, flags;
    } bad[] = {
        {nullptr, "k", buf, 8, 0},
        {path.c_str(), nullptr, buf, 8, 0},
        {path.c_str(), "k", buf, 8, -1},
        {path.c_str(), "k", nullptr, 8, 0},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(QLIBCFileGetKeyValue(b.path, b.key, b.buf, b.size, b.flags), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(QLIBCFileGetKeyValue(dir.File("missing").c_str(), "k", buf, 8, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    // A directory opens but cannot be read: a failure, not "key not found".
    EXPECT_EQ(QLIBCFileGetKeyValue(dir.path().c_str(), "k", buf, 8, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
}

TEST(KeyValueCheck, ComparesWithoutCaseAndFallsBack) {
    TempDir dir;
    std::string path = dir.File("conf");
    // The two long values sit on either side of the 512-byte limit: 511 characters fit together
    // with their zero, 512 do not.
    WriteFile(path, "support_raid=\"YES\"\nempty=\nlong=" + std::string(511, 'a') + "\nlonger=" +
                        std::string(512, 'a') + "\n");
    EXPECT_TRUE(QLIBCFileCheckKeyValue(path.c_str(), "support_raid", "yes", FALSE));
    // The last argument answers only for an absent key; a key with a different value gives false
    // whatever the fallback says.
    EXPECT_FALSE(QLIBCFileCheckKeyValue(path.c_str(), "support_raid", "no", TRUE));
    EXPECT_TRUE(QLIBCFileCheckKeyValue(path.c_str(), "absent", "yes", TRUE));
    EXPECT_FALSE(QLIBCFileCheckKeyValue(path.c_str(), "absent", "yes", FALSE));
    EXPECT_TRUE(QLIBCFileCheckKeyValue(path.c_str(), "empty", "x", TRUE)) << "no value counts as absent";
    EXPECT_TRUE(QLIBCFileCheckKeyValue(path.c_str(), "long", std::string(511, 'A').c_str(), FALSE));
    // 512 bytes do not fit the 512-byte buffer with their zero: a read failure.
    EXPECT_FALSE(QLIBCFileCheckKeyValue(path.c_str(), "longer", std::string(512, 'a').c_str(), TRUE));
    EXPECT_EQ(QLIBCErrGet(), ERR_NOT_ENOUGH_MEMORY);
    // A missing file is a failure, so the fallback of TRUE does not apply.
    EXPECT_FALSE(QLIBCFileCheckKeyValue(dir.File("missing").c_str(), "k", "v", TRUE));
    EXPECT_FALSE(QLIBCFileCheckKeyValue(path.c_str(), "k", nullptr, TRUE));
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(KeyValueLineMatch, TestsTheKeyOfOneLine) {
    // A line without an equals sign still matches by its key. A # or ; marks a comment only in the
    // first column, so "  #k=v" has the key "#k". A line of equals signs alone has no key and does
    // not match even the empty one.
    struct {
        const char *line, *key;
        BOOL match;
    } cases[] = {
        {"k=v\n", "k", TRUE},     {" k = v", "k", TRUE},  {"#k=v", "k", FALSE}, {";k=v", "k", FALSE},
        {"k", "k", TRUE},         {"k\n", "k", TRUE},     {"=k=v", "k", TRUE},  {"kk=v", "k", FALSE},
        {"\"k\"=v", "k", TRUE},   {"  #k=v", "#k", TRUE}, {"===", "", FALSE},  {"K=v", "k", FALSE},
    };
    for (const auto &c : cases) EXPECT_EQ(QLIBCFileLineKeyMatch(c.line, c.key), c.match) << c.line;
    char line[] = "  k = v \n";
    EXPECT_TRUE(QLIBCFileLineKeyMatch(line, "k"));
    EXPECT_STREQ(line, "  k = v \n") << "the line is not changed";
    EXPECT_FALSE(QLIBCFileLineKeyMatch(nullptr, "k"));
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(KeyValueFormat, NeedsKeyEqualsValueNewlineInOrder) {
    EXPECT_TRUE(QLIBCFileCheckFormat(nullptr));
    EXPECT_TRUE(QLIBCFileCheckFormat("%s=\"%s\"\n"));
    EXPECT_TRUE(QLIBCFileCheckFormat("%s=%s\n"));
    EXPECT_TRUE(QLIBCFileCheckFormat("  %s = %s  \n"));
    // The rows break the rules in turn: a wrong separator, no line feed, the equals sign before or
    // after both fields, the line feed before the value, and nothing at all.
    for (const char *bad : {"%s:%s\n", "%s=%s", "=%s%s\n", "%s%s=\n", "%s=\n%s", ""}) {
        // Clears the code left by the previous row, so each bad format must record its own.
        QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
        EXPECT_FALSE(QLIBCFileCheckFormat(bad)) << bad;
        EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
    }
}

TEST(KeyValueGetKeys, WantedKeysTakeTheirFirstLine) {
    TempDir dir;
    std::string path = dir.File("conf");
    // "a" occurs three times: in a comment, then as 1, then as 3, and the first real line wins. "b
    // : 2" and "nosep" lack the separator, and the value of c keeps its second equals sign.
    WriteFile(path, "# a=0\na=1\nb : 2\nnosep\na=3\nc=x=y\n  =skipped\nd=4\n");
    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    ASSERT_EQ(QLIBCSzHashSetValue(&hash, "old", "stays") >= 0, true);
    PQLIBSZLIST wanted = QLIBCSzListAlloc(0);
    QLIBCSzListPush(&wanted, "a");
    QLIBCSzListPush(&wanted, "c");
    QLIBCSzListPush(&wanted, "zz");
    // The result is the number of entries in the hash afterwards: "old", which was there before,
    // plus a and c. "zz" is not in the file and adds nothing.
    EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), wanted, &hash, "="), 3);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "a"), "1");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "c"), "x=y");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "old"), "stays");
    EXPECT_EQ(QLIBCSzHashGetValue(hash, "d"), nullptr);
    EXPECT_EQ(wanted->nItem, 3) << "the caller's list is not consumed";
    QLIBCSzListFree(wanted);
    QLIBCSzHashFree(hash);
}

TEST(KeyValueGetKeys, WithoutWantedListEveryPairAndLastWins) {
    TempDir dir;
    std::string path = dir.File("conf");
    // Either character of "=:" separates. In "::b:: 2:3" the leading colons are skipped, the next
    // one ends the key b, and everything after it is the value ": 2:3".
    WriteFile(path, ";c\na=1\n::b:: 2:3\na=3\nnosep\n");
    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), nullptr, &hash, "=:"), 2);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "a"), "3");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "b"), ": 2:3");
    // Key text of blanks only is still a key (""), stored like any other.
    WriteFile(path, " \t=blank\n==\n");
    // The hash still holds a and b, and the blank key is the third entry. The line "==" consists
    // of separators only and adds nothing, so the value "blank" is not overwritten.
    EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), nullptr, &hash, "="), 3);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, ""), "blank");
    EXPECT_EQ(QLIBCFileGetKeys(dir.File("missing").c_str(), nullptr, &hash, "="), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), nullptr, &hash, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    QLIBCSzHashFree(hash);
}

TEST(KeyValueGetPair, ReadsEveryPairLaterLineWins) {
    TempDir dir;
    std::string path = dir.File("conf");
    // Only a and b give pairs. After the leading equals sign of "=v" is skipped, no separator is
    // left. "b=" is stored as an empty value, although the single-value reader treats such a line
    // as having none. The last line loses its quotes and carriage return and replaces the earlier
    // a.
    WriteFile(path, "#x=1\n;y=2\n a = 1 \nnovalue\n=v\nb=\na=\"2\"\r\n");
    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    EXPECT_EQ(QLIBCFileGetPair(path.c_str(), &hash), 2);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "a"), "2");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "b"), "");
    EXPECT_EQ(QLIBCSzHashGetValue(hash, "#x"), nullptr);
    EXPECT_EQ(QLIBCFileGetPair(path.c_str(), nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QLIBCFileGetPair(dir.File("missing").c_str(), &hash), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    QLIBCSzHashFree(hash);
}

// Many pairs make the hash grow while it is filled through the caller's pointer.
TEST(KeyValueGetPair, HashGrowsThroughCallerPointer) {
    TempDir dir;
    std::string path = dir.File("conf");
    std::string content;
    for (int i = 0; i < 500; ++i) content += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
    WriteFile(path, content);
    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    // The 500 keys all differ, so a smaller count would mean that entries were lost or merged
    // while the hash grew.
    EXPECT_EQ(QLIBCFileGetPair(path.c_str(), &hash), 500);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "key499"), "value499");
    QLIBCSzHashFree(hash);
}
}  // namespace

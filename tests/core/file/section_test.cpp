/*
 * Checks reading, adding and changing [name] sections in text files, from the parsing of a single
 * header line up to whole-file edits. The file tests write a text into a TempDir, run a section
 * function and compare the return value with the list, the hash or the complete file. Hashes carry
 * the pairs in both directions: reading fills one that may already hold entries, while adding and
 * replacing write one out in slot order. A section body runs up to the next line starting with
 * '[', and several tests depend on that.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/file/section_internal.hpp"
#include "file_test_util.hpp"
#include "qvel/file.h"
#include "qvel/szhash.h"
#include "qvel/szlist.h"

namespace {
using qvel::test::ReadFile;
using qvel::test::TempDir;
using qvel::test::WriteFile;

// Copies the strings, so the result does not depend on the list's lifetime.
std::vector<std::string> Items(PQLIBSZLIST list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(QLIBCSzListGet(list, i));
    return out;
}

// The caller owns the returned hash. One hash can serve several QLIBCFileSetSection calls, because
// that function leaves the pairs in place, unlike QLIBCFileSetKeys.
PQLIBSZHASH Hash(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    PQLIBSZHASH h = QLIBCSzHashAlloc(0);
    for (const auto &[k, v] : pairs) QLIBCSzHashSetValue(&h, k, v);
    return h;
}

// A header has '[' as its very first byte and nothing but white space after its last ']'. The name
// is taken unchanged from between them, so "[ x ]" gives " x " and "[a]b]" gives "a]b".
TEST(SectionHeader, ParseAndMatch) {
    struct {
        const char *line;
        int header;
        const char *name;  // parsed name when a header
    } cases[] = {
        {"[a]\n", 1, "a"},       {"[a]  \n", 1, "a"},  {"[a] b\n", 0, nullptr}, {"[a]b]\n", 1, "a]b"},
        {"[]\n", 1, ""},         {"[ x ]\n", 1, " x "}, {"[a b]", 1, "a b"},    {" [a]\n", 0, nullptr},
        {"[\n", 0, nullptr},     {"[a]\v\f\r\n", 1, "a"}, {"a]\n", 0, nullptr},
    };
    for (const auto &c : cases) {
        int len = static_cast<int>(strlen(c.line));
        EXPECT_EQ(QLIBIIsSectionHeader(c.line, len), c.header) << c.line;
        char name[16];
        EXPECT_EQ(QLIBISectionNameGet(c.line, len, name, sizeof name), c.header) << c.line;
        if (c.header) {
            EXPECT_STREQ(name, c.name);
        }
    }
    char small[2];
    // "ab" needs three bytes with its terminator; a name that does not fit is refused rather than
    // cut.
    EXPECT_EQ(QLIBISectionNameGet("[ab]", 4, small, sizeof small), 0) << "name must be shorter than the buffer";
    EXPECT_EQ(QLIBIIsSectionHeader(nullptr, 3), 0);
    EXPECT_EQ(QLIBIIsSectionHeader("[a]", -1), 0);

    struct {
        const char *line, *name;
        int match;
    } matches[] = {
        {"[name]  \n", "name", 1}, {"[name] x\n", "name", 0}, {"[Name]\n", "name", 0}, {"[a]b]\n", "a", 0},
        {"[a]b]\n", "a]b", 1},     {"[nam]\n", "name", 0},     {"[]\n", "", 1},         {"name\n", "name", 0},
    };
    for (const auto &m : matches)
        EXPECT_EQ(QLIBCFileMatchSection(m.line, static_cast<int>(strlen(m.line)), m.name), m.match) << m.line;
    // Bad arguments give -1, so callers can tell them from 0 for a line that does not match.
    EXPECT_EQ(QLIBCFileMatchSection(nullptr, 0, "a"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SectionRead, EnumAndGet) {
    TempDir dir;
    std::string path = dir.File("s");
    WriteFile(path, "x=1\n[a]\nk=v\n[b]\nk=w\n#c=1\nnoeq\n\n");
    PQLIBSZLIST list = QLIBCSzListAlloc(0);
    QLIBCSzListPush(&list, "before");
    // The result is the length of the whole list, including the entry pushed before the call: 1 +
    // 2 = 3.
    EXPECT_EQ(QLIBCFileEnumSection(path.c_str(), &list), 3);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"before", "a", "b"}));
    QLIBCSzListFree(list);

    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    // The two pairs are k=w and #c=1; "noeq" and the blank line add nothing.
    EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "b", &hash), 2);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "k"), "w");
    // Inside a body a comment with '=' is read as a pair.
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "#c"), "1");
    qvel::test::MarkLastError();
    // The return value is the size of the hash, so an absent section still reports the 2 pairs
    // read before, with no error recorded.
    EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "c", &hash), 2) << "absent section: hash unchanged";
    EXPECT_TRUE(qvel::test::LastErrorUntouched());
    QLIBCSzHashFree(hash);
}

TEST(SectionRead, LaterKeyWinsFirstSectionOnlyBodyEndsAtBracket) {
    TempDir dir;
    std::string path = dir.File("s");
    WriteFile(path, "[a]\nk=1\nk=2\n[not a header] x\nj=3\n[a]\nk=9\n");
    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    // The body of the first [a] holds k twice, which leaves one pair with the later value. The
    // line "[not a header] x" ends the body although it is no valid header, so j is not read.
    EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "a", &hash), 1);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "k"), "2");
    EXPECT_EQ(QLIBCSzHashGetValue(hash, "j"), nullptr);
    EXPECT_EQ(QLIBCFileGetSection(dir.File("missing").c_str(), "a", &hash), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(QLIBCFileGetSection(path.c_str(), nullptr, &hash), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    QLIBCSzHashFree(hash);
}

TEST(SectionRead, LongHeaderFailsEnum) {
    TempDir dir;
    std::string path = dir.File("s");
    // 1 + 1021 + 1 + 1 = 1024 bytes is the shortest header line that fails; one character less,
    // 1023 bytes, is accepted below.
    WriteFile(path, "[" + std::string(1021, 'n') + "]\n");  // 1024 bytes with the line feed
    PQLIBSZLIST list = QLIBCSzListAlloc(0);
    EXPECT_EQ(QLIBCFileEnumSection(path.c_str(), &list), -1);
    WriteFile(path, "[" + std::string(1020, 'n') + "]\n");
    // Since the result counts the whole list, 1 also shows that the failed call left no entry
    // behind.
    EXPECT_EQ(QLIBCFileEnumSection(path.c_str(), &list), 1);
    QLIBCSzListFree(list);
}

// A line feed goes in front of the header unless the file already ends with one. An empty file
// does not, so it starts with a blank line.
TEST(SectionAdd, AppendsOnceWithNewlineFirst) {
    struct {
        const char *before, *after;
    } cases[] = {
        {"", "\n[a]\nk=v\n"},
        {"x=1", "x=1\n[a]\nk=v\n"},
        {"x=1\n", "x=1\n[a]\nk=v\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        std::string path = dir.File("s");
        WriteFile(path, c.before);
        PQLIBSZHASH hash = Hash({{"k", "v"}});
        EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "a", hash, nullptr), 1);
        EXPECT_EQ(ReadFile(path), c.after);
        // The section exists now: the second call returns 0 and must not append it again.
        EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "a", hash, nullptr), 0);
        EXPECT_EQ(ReadFile(path), c.after);
        QLIBCSzHashFree(hash);
    }
}

TEST(SectionAdd, PairsInSlotOrderAndNewFile) {
    TempDir dir;
    std::string path = dir.File("new");
    PQLIBSZHASH hash = Hash({{"abcde", "3"}, {"ab", "2"}, {"a", "1"}});
    EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "s", hash, "%s=\"%s\"\n"), 1);
    // A new file begins like an empty one, with a line feed, and the pairs follow their hash slots
    // rather than the order of insertion.
    EXPECT_EQ(ReadFile(path), "\n[s]\na=\"1\"\nab=\"2\"\nabcde=\"3\"\n");
    QLIBCSzHashFree(hash);
}

TEST(SectionAdd, BadFormatWritesNothing) {
    TempDir dir;
    std::string path = dir.File("s");
    WriteFile(path, "x=1");
    PQLIBSZHASH hash = Hash({{"k", "v"}});
    // The format has ':' where the accepted ones have '='. It must be refused before anything is
    // written, or the line feed missing after "x=1" would already have been added.
    EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "a", hash, "%s:%s\n"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(ReadFile(path), "x=1");
    EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "a", nullptr, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QLIBCFileAddSection(dir.path().c_str(), "a", hash, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    QLIBCSzHashFree(hash);
}

TEST(SectionModify, ReplaceKeepsCommentsDropsBody) {
    TempDir dir;
    std::string path = dir.File("s");
    WriteFile(path, "[a]\n# note\nk=1\n\n[b]\nk=2\n");
    PQLIBSZHASH hash = Hash({{"k", "9"}});
    // The new pairs go directly below the header and the comment follows them; the old pair and
    // the blank line of the body are dropped.
    EXPECT_EQ(QLIBCFileSetSection(path.c_str(), "a", nullptr, hash, nullptr), 1);
    EXPECT_EQ(ReadFile(path), "[a]\nk=9\n# note\n[b]\nk=2\n");
    // The fourth argument renames the header; null, as in the call before, keeps the old name.
    EXPECT_EQ(QLIBCFileSetSection(path.c_str(), "a", "c", hash, nullptr), 1);
    EXPECT_EQ(ReadFile(path), "[c]\nk=9\n# note\n[b]\nk=2\n");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"s"});
    QLIBCSzHashFree(hash);
}

TEST(SectionModify, EverySectionOfTheNameAndDrop) {
    TempDir dir;
    std::string path = dir.File("s");
    WriteFile(path, "top=1\n[a]\nk=1\n[b]\nj=2\n[a]  \n;c\nk=3\n[a] x\nm=4\n");
    // Without a hash the matching sections are dropped. Both "[a]" and "[a]  " match, yet the
    // result is 1, so it is no count of sections. The comment ;c survives and ends up below [b].
    EXPECT_EQ(QLIBCFileModifySection(path.c_str(), "a", nullptr, nullptr, 0, nullptr), 1);
    // A '[' line that is no header ends the body too and is kept with what follows.
    EXPECT_EQ(ReadFile(path), "top=1\n[b]\nj=2\n;c\n[a] x\nm=4\n");
}

TEST(SectionModify, AbsentSectionMissingFileBadFormat) {
    TempDir dir;
    std::string path = dir.File("s");
    WriteFile(path, "[b]\nk=2\n");
    PQLIBSZHASH hash = Hash({{"k", "9"}});
    // Replacing does not add: an absent section gives 0 with ERR_KEY_NOT_FOUND, and the file stays
    // as it is.
    EXPECT_EQ(QLIBCFileSetSection(path.c_str(), "a", nullptr, hash, nullptr), 0);
    EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
    EXPECT_EQ(ReadFile(path), "[b]\nk=2\n");

    EXPECT_EQ(QLIBCFileSetSection(dir.File("missing").c_str(), "a", nullptr, hash, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_FALSE(qvel::test::Exists(dir.File("missing")));

    // This format lacks the final line feed, so consecutive pairs would run together on one line.
    EXPECT_EQ(QLIBCFileSetSection(path.c_str(), "b", nullptr, hash, "%s=%s"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(ReadFile(path), "[b]\nk=2\n");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"s"});

    // A null hash is an error here, whereas QLIBCFileModifySection takes it as a request to drop
    // the section.
    EXPECT_EQ(QLIBCFileSetSection(path.c_str(), "b", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    QLIBCSzHashFree(hash);
}

TEST(SectionRoundTrip, AddedSectionReadsBack) {
    TempDir dir;
    std::string path = dir.File("s");
    PQLIBSZHASH hash = Hash({{"model", "ZJ 70"}, {"fw", "0x101"}});
    ASSERT_EQ(QLIBCFileAddSection(path.c_str(), "5000c500a1b2c3d4", hash, "%s=\"%s\"\n"), 1);
    PQLIBSZHASH back = QLIBCSzHashAlloc(0);
    EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "5000c500a1b2c3d4", &back), 2);
    // The quotes written by the format are removed on reading, and the blank inside the value is
    // kept.
    EXPECT_STREQ(QLIBCSzHashGetValue(back, "model"), "ZJ 70");
    EXPECT_STREQ(QLIBCSzHashGetValue(back, "fw"), "0x101");
    QLIBCSzHashFree(hash);
    QLIBCSzHashFree(back);
}
}  // namespace

namespace {
// A section name or separator taken from the hash being filled stays usable
// while the hash grows.
TEST(SectionRead, ArgumentsFromTheGrowingHash) {
    TempDir dir;
    std::string path = dir.File("s");
    std::string content = "[sect]\n";
    // 300 pairs are enough to make a hash of default size grow while it is being filled.
    for (int i = 0; i < 300; ++i) content += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
    WriteFile(path, content + "[sect]\nlate=1\n");
    PQLIBSZHASH hash = Hash({{"name", "sect"}, {"sep", "="}});
    // The name points into the hash that this call enlarges. 302 is the 2 pairs present before
    // plus 300 from the first [sect].
    EXPECT_EQ(QLIBCFileGetSection(path.c_str(), QLIBCSzHashGetValue(hash, "name"), &hash), 302);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "key299"), "value299");
    EXPECT_EQ(QLIBCSzHashGetValue(hash, "late"), nullptr);

    PQLIBSZHASH keys = Hash({{"sep", "="}});
    // Here the separator comes from the growing hash. The keys of the whole file are read, across
    // both sections: sep, 300 keys and late make 302.
    EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), nullptr, &keys, QLIBCSzHashGetValue(keys, "sep")), 302);
    EXPECT_STREQ(QLIBCSzHashGetValue(keys, "late"), "1");
    QLIBCSzHashFree(hash);
    QLIBCSzHashFree(keys);
}
}  // namespace

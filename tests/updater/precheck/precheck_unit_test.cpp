// The pre-check's pure pieces: templates, cuts, the language as a path
// component and the program's directory.
#include <string>

#include <gtest/gtest.h>

#include "precheck_internal.hpp"

namespace pc = updt::precheck;

// Only the first %s is a placeholder; other percent signs, including a lone one at the end, are
// ordinary text. The limit of 8191 is far above these rows, so it plays no part in the table.
TEST(PrecheckTemplate, FirstPlaceholderOnlyAndPercentStays) {
    struct Case {
        const char *tmpl, *value, *want;
    } cases[] = {
        {"Install %s first.", "NXM 6.0-7321", "Install NXM 6.0-7321 first."},
        {"100% sure: %s, not %s", "A", "100% sure: A, not %s"},
        {"%d%% of %n %s", "x", "%d%% of %n x"},  // no format directive is honoured
        {"no placeholder %", "x", "no placeholder %"},
        {"%s", "%s%n", "%s%n"},                   // the value is not scanned again
        {"", "x", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(pc::FillTemplate(c.tmpl, c.value, 8191), c.want) << c.tmpl;
    // The limit covers the whole result, not just the value: "ab%s" with "cdef" grows to "abcdef"
    // and is cut to four bytes.
    EXPECT_EQ(pc::FillTemplate("ab%s", "cdef", 4), "abcd");
}

TEST(PrecheckTemplate, CutNeverSplitsACharacter) {
    const std::string notUtf8(12, '\xAB');
    struct Case {
        std::string text;
        size_t max;
        std::string want;
    } cases[] = {
        {"ab\xC3\xA9", 3, "ab"},                          // 2-byte character cut: dropped whole
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"ab\xC3\xA9z", 4, "ab\xC3\xA9"},                // complete at the end: kept
        {"a\xE2\x82\xAC", 2, "a"},                        // 3-byte, one byte left
        {"a\xE2\x82\xAC", 3, "a"},                        // 3-byte, two bytes left
        {"a\xE2\x82\xACz", 4, "a\xE2\x82\xAC"},
        {"a\xF0\x9F\x98\x80", 2, "a"},                    // 4-byte, one to three bytes left
        {"a\xF0\x9F\x98\x80", 3, "a"},
        {"a\xF0\x9F\x98\x80", 4, "a"},
        {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // only the cut one goes
        {notUtf8, 11, notUtf8.substr(0, 11)},              // no lead byte near: cut as bytes
        {"a\x80\x80\x80\x80", 4, "a\x80\x80\x80"},
        {"\xC3\xA9", 1, ""},
        {"abcdef", 3, "abc"},
        {"abcdef", 0, ""},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        pc::Cut(text, c.max);
        EXPECT_EQ(text, c.want) << testing::PrintToString(c.text) << " cut to " << c.max;
    }
}

// Letters, digits, '_' and '-' pass unchanged. A slash, backslash, dot, blank, percent sign or
// non-ASCII byte turns the whole name into "enu", as do empty and null input.
TEST(PrecheckLanguage, OnlyPlainNamesBecomeAPathComponent) {
    struct Case {
        const char *in, *want;
    } cases[] = {
        {"enu", "enu"},     {"cht", "cht"},     {"pt_BR", "pt_BR"}, {"zh-TW", "zh-TW"}, {"Fr2", "Fr2"},
        {"../..", "enu"},   {"a/b", "enu"},     {"..", "enu"},      {"", "enu"},        {"ab c", "enu"},
        {"x%s", "enu"},     {"\xC3\xA9", "enu"}, {"a\\b", "enu"},
    };
    for (const auto &c : cases) EXPECT_EQ(pc::SafeLanguage(c.in), c.want) << c.in;
    EXPECT_EQ(pc::SafeLanguage(nullptr), "enu");
}

TEST(PrecheckProgramDir, DirectoryOfTheProgramPath) {
    EXPECT_EQ(pc::ProgramDir("/volume1/upd@te/updater"), "/volume1/upd@te");
    EXPECT_EQ(pc::ProgramDir("./updater"), ".");
    EXPECT_EQ(pc::ProgramDir("updater"), ".");
    // The root keeps its slash here, whereas updt::DerivePatchDir returns an empty string for the
    // same path.
    EXPECT_EQ(pc::ProgramDir("/updater"), "/");
    EXPECT_EQ(pc::ProgramDir(""), ".");
}

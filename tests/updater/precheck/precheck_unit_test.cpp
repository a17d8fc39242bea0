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

// The accented letter takes two bytes, at offsets 2 and 3. A limit of 3 falls between them, so the
// cut moves back to 2; a limit of 4 keeps both.
TEST(PrecheckTemplate, CutNeverSplitsACharacter) {
    std::string text = "ab\xC3\xA9";  // "abé"
    pc::Cut(text, 3);
    EXPECT_EQ(text, "ab");
    text = "ab\xC3\xA9";
    pc::Cut(text, 4);
    EXPECT_EQ(text, "ab\xC3\xA9");
    text = "abcdef";
    pc::Cut(text, 0);
    EXPECT_EQ(text, "");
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

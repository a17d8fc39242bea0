/*
 * Checks caseless comparison and upper-casing of Unicode text, and the reuse of the collator.
 * Comparison gives -1, 0 or 1 and keeps -2 for failure, while upper-casing returns the length of
 * the whole result without its terminator, or -1. The UTF-8 function writes into a buffer of fixed
 * size, so its result can be larger than what fitted. The UTF-16 function may replace the caller's
 * heap buffer instead, so its tests pass the address of a malloc block and free the pointer they
 * end up with.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unicode/ustring.h>

#include "qvel/error.h"
#include "qvel/str.h"

namespace {

void ClearError() { QLIBCErrSetEx(ERR_SUCCESS, "", 0); }

TEST(UnicodeCaseCmp, ClearCutCases) {
    struct {
        const char *a;
        const char *b;
        int result;
    } cases[] = {
        {"straße", "STRASSE", 0},
        {"Äpfel", "äPFEL", 0},
        {"abc", "ABC", 0},
        {"e", "é", -1},
        {"é", "e", 1},
        {"a", "B", -1},
        {"B", "a", 1},
        {"", "", 0},
        {"", "a", -1},
        {"ǆ", "Ǆ", 0},
        {"Ǳ", "ǲ", 0},
        {"ﬃ", "FFI", 0},
    };
    // Strings of different lengths can be equal, since ß matches SS and the ligature matches FFI.
    // Accents still count, so e sorts before é. Order is alphabetical and not by code: a comes
    // before B although B has the smaller code.
    for (const auto &c : cases) EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(UnicodeCaseCmp, Failures) {
    struct {
        const char *a;
        const char *b;
        int error;
    } cases[] = {
        {nullptr, "a", ERR_BAD_PARAMETERS},
        {"a", nullptr, ERR_BAD_PARAMETERS},
        {"\xff", "a", ERR_UNKNOWN},
        {"a", "\xc3", ERR_UNKNOWN},
        {"\xc3\x28", "\xc3\x28", ERR_UNKNOWN},
        {"\xed\xa0\x80", "x", ERR_UNKNOWN},  // an encoded surrogate
    };
    // \xff never occurs in UTF-8, \xc3 lacks its second byte, and \x28 cannot continue a sequence.
    // The row with the same malformed bytes on both sides must fail too, rather than compare
    // equal.
    for (const auto &c : cases) {
        ClearError();
        EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), -2);
        EXPECT_EQ(QLIBCErrGet(), c.error);
    }
}

TEST(UnicodeUTF8Upper, SizesAndOverflow) {
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("straße", buf, 8), 7);
    EXPECT_STREQ(buf, "STRASSE");
    std::memset(buf, 'Z', sizeof buf);
    // STRASSE needs eight bytes with its terminator. With seven the call still returns the needed
    // length but leaves an empty string, not a cut one.
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("straße", buf, 7), 7);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'Z', sizeof buf);
    // With size 0 not even a terminator may be written, so the fill stays. A null destination is
    // then allowed, which lets a caller ask for the length first.
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("straße", buf, 0), 7);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("straße", nullptr, 0), 7);
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("", buf, 4), 0);
    EXPECT_STREQ(buf, "");
    // Upper-casing may lengthen the text a lot: ΐ becomes three code points.
    std::string many;
    for (int i = 0; i < 50; ++i) many += "ΐ";
    char big[400];
    int n = QLIBCUnicodeUTF8StrUpper(many.c_str(), big, sizeof big);
    // Each letter takes two bytes and becomes three code points of two bytes each, so 100 bytes of
    // input give 300.
    EXPECT_EQ(n, 50 * 6);
    EXPECT_EQ(std::strlen(big), 300u);
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("äöü ß", big, sizeof big), static_cast<int>(std::strlen("ÄÖÜ SS")));
    EXPECT_STREQ(big, "ÄÖÜ SS");
    // In place works: the source is converted before anything is written.
    char same[16] = "abc";
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper(same, same, sizeof same), 3);
    EXPECT_STREQ(same, "ABC");
}

TEST(UnicodeUTF8Upper, Failures) {
    char buf[8];
    struct {
        const char *src;
        char *dst;
        int size;
        int error;
    } cases[] = {
        {nullptr, buf, 8, ERR_BAD_PARAMETERS},
        {"a", buf, -1, ERR_BAD_PARAMETERS},
        {"a", nullptr, 8, ERR_BAD_PARAMETERS},
        {"\xff", buf, 8, ERR_UNKNOWN},
    };
    // A null destination is refused here because the size is 8; only with size 0 is it accepted.
    for (const auto &c : cases) {
        ClearError();
        EXPECT_EQ(QLIBCUnicodeUTF8StrUpper(c.src, c.dst, c.size), -1);
        EXPECT_EQ(QLIBCErrGet(), c.error);
    }
}

// Converts a zero-terminated UTF-8 literal, which must be valid and fit in 64 units. The length
// reported in n then cuts off the unused zeros.
std::u16string U16(const char *utf8) {
    std::u16string out(64, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, utf8, -1, &err);
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(UnicodeUTF16Upper, FitsOrGrowsTheBuffer) {
    std::u16string src = U16("straße");
    auto *buf = static_cast<UChar *>(std::malloc(16 * sizeof(UChar)));
    // The size counts UTF-16 units, not bytes. Comparing through the bare pointer also needs the
    // terminator to be there.
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(src.c_str(), &buf, 16), 7);
    EXPECT_EQ(std::u16string(buf), U16("STRASSE"));
    // Too small: enlarged to the reported length plus one.
    auto *small = static_cast<UChar *>(std::malloc(3 * sizeof(UChar)));
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(src.c_str(), &small, 3), 7);
    EXPECT_EQ(std::u16string(small), U16("STRASSE"));
    // Exactly filled (no room for the terminator): also enlarged, so the
    // result is always terminated.
    auto *exact = static_cast<UChar *>(std::malloc(7 * sizeof(UChar)));
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(src.c_str(), &exact, 7), 7);
    EXPECT_EQ(std::u16string(exact), U16("STRASSE"));
    std::free(buf);
    std::free(small);
    std::free(exact);
}

TEST(UnicodeUTF16Upper, BadArguments) {
    std::u16string src = U16("a");
    auto *buf = static_cast<UChar *>(std::malloc(4 * sizeof(UChar)));
    UChar *none = nullptr;
    ClearError();
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(nullptr, &buf, 4), -1);
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(src.c_str(), nullptr, 4), -1);
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(src.c_str(), &buf, 0), -1);
    EXPECT_EQ(QLIBCUnicodeUTF16StrUpper(src.c_str(), &none, 4), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    std::free(buf);
}

TEST(UnicodeCollator, OpenedOnceAndKept) {
    UCollator *a = QLIBCUnicodeOpenCollator();
    ASSERT_NE(a, nullptr);
    // Callers share one collator, so this test does not close it.
    EXPECT_EQ(QLIBCUnicodeOpenCollator(), a);
}

}  // namespace

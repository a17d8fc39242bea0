/*
 * Checks the helpers that trim text, split it into tokens and cut key=value lines, through their
 * return values, the text they leave behind and the last error code. Most tests run one set of
 * calls over a table of inputs, and the splitting tests gather tokens in a List that lives for one
 * scope. The last error outlives the call that set it, so a test that checks it clears it first.
 * The trimming helpers also work in place, so their inputs are writable copies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvel/error.h"
#include "qvel/str.h"
#include "qvel/szlist.h"

// Freed blocks are overwritten in the sanitizer build, so that a function
// that reads a block after freeing it gives wrong results.
extern "C" const char *__asan_default_options() { return "max_free_fill_size=1048576:free_fill_byte=0"; }

namespace {

// Owns one string list for a scope. The functions under test take the address of p and may put
// another block there when the list grows, so read p again after each call and keep no item
// pointers across one. The destructor frees whichever block p holds last.
struct List {
    PQLIBSZLIST p = QLIBCSzListAlloc(0);
    ~List() { QLIBCSzListFree(p); }
    std::vector<std::string> Items() const {
        std::vector<std::string> v;
        for (int i = 0; i < p->nItem; ++i) v.emplace_back(QLIBCSzListGet(p, i));
        return v;
    }
};

// Resets the last error, so that a code read afterwards comes from the call under test and not
// from an earlier row.
void ClearError() { QLIBCErrSetEx(ERR_SUCCESS, "", 0); }

TEST(StrTrimSpace, InPlace) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"  \"a b\"  ", "a b"}, {"\"\"", ""},      {"\"", "\""},        {"\" x \"", " x "},
        {" \t\r\n ", ""},       {"", ""},          {"abc", "abc"},      {"\"a", "\"a"},
        {"\"\"a\"\"", "\"a\""}, {"\va\f", "\va\f"}, {"\tk = v\r\n", "k = v"},
    };
    // Each row trims in place twice, once with a null destination and once with the source as its
    // own destination; size 0 is accepted in both. Outer blanks go first, then at most one pair of
    // quotes: two blanks, "a b" in quotes and two blanks give a b and 3. Blanks inside the quotes
    // stay, as does a lone quote, and \v and \f do not count as blanks.
    for (const auto &c : cases) {
        std::string buf = c.in;
        ClearError();
        EXPECT_EQ(QLIBCStrTrimSpace(buf.data(), nullptr, 0), static_cast<int>(std::strlen(c.out))) << c.in;
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
        std::string same = c.in;
        EXPECT_EQ(QLIBCStrTrimSpace(same.data(), same.data(), 0), static_cast<int>(std::strlen(c.out)));
        EXPECT_STREQ(same.c_str(), c.out);
    }
}

TEST(StrTrimSpace, IntoADestinationOfItsSize) {
    char src[] = "  hello  ";
    // Exactly the size the result needs, on the heap so any overrun shows.
    auto dst = std::make_unique<char[]>(6);
    EXPECT_EQ(QLIBCStrTrimSpace(src, dst.get(), 6), 5);
    EXPECT_STREQ(dst.get(), "hello");
    EXPECT_STREQ(src, "  hello  ");
    // The result hello takes five characters and a terminator, so five bytes are one too few.
    auto small = std::make_unique<char[]>(5);
    std::memset(small.get(), 'Z', 5);
    ClearError();
    EXPECT_EQ(QLIBCStrTrimSpace(src, small.get(), 5), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SIZE_TOO_SMALL);
    // The Z fill shows that the call itself wrote the empty string: on failure the destination
    // must hold no cut-off text.
    EXPECT_STREQ(small.get(), "");
}

TEST(StrTrimSpace, RejectsBadArguments) {
    char src[] = " ab ";
    char dst[8];
    struct {
        const char *name;
        char *s;
        char *d;
        int size;
    } cases[] = {
        {"null source", nullptr, dst, 8},
        {"second byte", src, src + 1, 8},
        {"terminating zero", src, src + 4, 8},
        {"zero size", src, dst, 0},
    };
    // src holds four characters and a terminator, so src + 4 is its last byte. A destination that
    // starts inside the source but not at its first byte must be refused, up to that last byte. A
    // separate destination needs a size above 0, unlike trimming in place.
    for (const auto &c : cases) {
        ClearError();
        EXPECT_EQ(QLIBCStrTrimSpace(c.s, c.d, c.size), -1) << c.name;
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS) << c.name;
    }
    // Two rows aimed into src, so this shows that the refused calls wrote nothing there.
    EXPECT_STREQ(src, " ab ");
}

TEST(StrTrim, SetsAndNoQuotes) {
    struct {
        const char *in;
        const char *set;
        const char *out;
    } cases[] = {
        {"\tab\r\n", nullptr, "ab"},
        {" \"q\" ", nullptr, "\"q\""},
        {"xxaxx", "x", "a"},
        {"--", "-", ""},
        {" a ", "", " a "},
        {"\va\v", nullptr, "\va\v"},
    };
    // A null set trims space, tab, CR and LF but not \v, while an empty set trims nothing, so the
    // blanks around a stay. Unlike QLIBCStrTrimSpace, this function leaves quotes alone. Text made
    // only of set characters becomes empty and returns 0.
    for (const auto &c : cases) {
        std::string buf = c.in;
        EXPECT_EQ(QLIBCStrTrim(buf.data(), nullptr, 0, c.set), static_cast<int>(std::strlen(c.out))) << c.in;
        EXPECT_STREQ(buf.c_str(), c.out);
        char dst[16];
        std::string src = c.in;
        EXPECT_EQ(QLIBCStrTrim(src.data(), dst, sizeof dst, c.set), static_cast<int>(std::strlen(c.out)));
        EXPECT_STREQ(dst, c.out);
    }
    char src[] = "  abcdef  ";
    char dst[4];
    ClearError();
    // The trimmed text abcdef needs seven bytes and dst has four.
    EXPECT_EQ(QLIBCStrTrim(src, dst, sizeof dst, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SIZE_TOO_SMALL);
    EXPECT_EQ(QLIBCStrTrim(nullptr, nullptr, 0, nullptr), -1);
}

TEST(StrSep, TokensWithAndWithoutEmpties) {
    struct {
        const char *in;
        const char *sep;
        std::vector<std::string> sep_tokens;
        std::vector<std::string> tok_tokens;
    } cases[] = {
        {"a::b", ":", {"a", "", "b"}, {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
        {"", ",", {""}, {}},
        {"abc", ",", {"abc"}, {"abc"}},
        {" a\tb \n", " \t\n", {"", "a", "b", "", ""}, {"a", "b"}},
        {":", ":", {"", ""}, {}},
    };
    // QLIBCStrSep returns one token more than there are separators, and QLIBCStrTok drops the
    // empty ones. The blank-separated row has four separators, hence five tokens, of which only a
    // and b are not empty. Empty input gives one empty token from the first function and none from
    // the second.
    for (const auto &c : cases) {
        List sep, tok;
        EXPECT_EQ(QLIBCStrSep(c.in, c.sep, &sep.p), static_cast<int>(c.sep_tokens.size())) << c.in;
        EXPECT_EQ(sep.Items(), c.sep_tokens) << c.in;
        EXPECT_EQ(QLIBCStrTok(c.in, c.sep, &tok.p), static_cast<int>(c.tok_tokens.size())) << c.in;
        EXPECT_EQ(tok.Items(), c.tok_tokens) << c.in;
    }
}

TEST(StrSep, KeepsTheCallersStringAndAppends) {
    List l;
    QLIBCSzListPush(&l.p, "first");
    const char in[] = "x,y";
    // The result counts the tokens added, 2, and not the three items now in the list.
    EXPECT_EQ(QLIBCStrSep(in, ",", &l.p), 2);
    EXPECT_STREQ(in, "x,y");
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"first", "x", "y"}));
}

TEST(StrSep, SplittingAnItemOfTheSameList) {
    List l;
    std::string many;
    for (int i = 0; i < 100; ++i) many += "token" + std::to_string(i) + ",";
    QLIBCSzListPush(&l.p, many.c_str());
    // The text being split lies in the list that receives the tokens, so growth can free it in the
    // middle of the call. The comma at its end adds no token here, because QLIBCStrTok drops empty
    // ones.
    EXPECT_EQ(QLIBCStrTok(QLIBCSzListGet(l.p, 0), ",", &l.p), 100);
    EXPECT_EQ(l.p->nItem, 101);
    EXPECT_STREQ(QLIBCSzListGet(l.p, 100), "token99");
}

// The separators may be an item of the list too: growing the list frees the
// block they lie in (the sanitizer build overwrites freed blocks, so reading
// them shows).
TEST(StrSep, SeparatorsFromTheSameList) {
    std::string many;
    for (int i = 0; i < 100; ++i) many += "token" + std::to_string(i) + ";";
    for (bool keepEmpty : {true, false}) {
        List l;
        QLIBCSzListPush(&l.p, ";");
        int n = keepEmpty ? QLIBCStrSep(many.c_str(), QLIBCSzListGet(l.p, 0), &l.p)
                          : QLIBCStrTok(many.c_str(), QLIBCSzListGet(l.p, 0), &l.p);
        // The last semicolon is followed by an empty token, which only QLIBCStrSep keeps. Item 0
        // is the separator itself, so token99 sits at index 100 in both modes.
        EXPECT_EQ(n, keepEmpty ? 101 : 100);
        ASSERT_GE(l.p->nItem, 101);
        EXPECT_STREQ(QLIBCSzListGet(l.p, 1), "token0");
        EXPECT_STREQ(QLIBCSzListGet(l.p, 100), "token99");
    }
}

TEST(StrSep, BadArguments) {
    List l;
    PQLIBSZLIST none = nullptr;
    // The unary plus turns each lambda into a plain function pointer. Without it the four lambdas
    // would have four different types, and the braced list needs a single one.
    for (auto call : {+[](PQLIBSZLIST *pp) { return QLIBCStrSep(nullptr, ",", pp); },
                      +[](PQLIBSZLIST *pp) { return QLIBCStrSep("a", nullptr, pp); },
                      +[](PQLIBSZLIST *) { return QLIBCStrSep("a", ",", nullptr); },
                      +[](PQLIBSZLIST *pp) { return QLIBCStrTok(nullptr, ",", pp); }}) {
        ClearError();
        EXPECT_EQ(call(&l.p), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    ClearError();
    EXPECT_EQ(QLIBCStrTok("a", ",", &none), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(StrSepNonEmpty, CutsTokensOffTheString) {
    char text[] = "::key:=:value";
    char *p = text;
    // Leading separators are skipped, and p moves just past the one that ended the token, here to
    // =:value. The next call skips =: and takes value, which runs to the end of the text, so p
    // becomes null and a further call returns null.
    EXPECT_STREQ(QLIBIStrSepNonEmpty(&p, ":="), "key");
    EXPECT_STREQ(p, "=:value");
    EXPECT_STREQ(QLIBIStrSepNonEmpty(&p, ":="), "value");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(QLIBIStrSepNonEmpty(&p, ":"), nullptr);
    char blanks[] = ":::";
    p = blanks;
    EXPECT_EQ(QLIBIStrSepNonEmpty(&p, ":"), nullptr);
    EXPECT_EQ(QLIBIStrSepNonEmpty(nullptr, ":"), nullptr);
    p = blanks;
    EXPECT_EQ(QLIBIStrSepNonEmpty(&p, nullptr), nullptr);
}

TEST(StrSepPair, Lines) {
    struct {
        const char *line;
        int result;
        std::vector<std::string> items;
    } cases[] = {
        {" k = v \n", 0, {"k", "v"}},
        {"k=", 0, {"k", ""}},
        {"k=a=b", 0, {"k", "a=b"}},
        {"k=\" spaced \"", 0, {"k", " spaced "}},
        {"#c=1", 0, {"#c", "1"}},
        {"=v", -1, {}},
        {" \t=v", -1, {}},
        {"novalue", -1, {}},
        {"", -1, {}},
    };
    // The first = divides the line, so k=a=b gives the value a=b. Both sides lose outer blanks,
    // and a quoted value keeps the blanks inside its quotes. An empty value is accepted but an
    // empty key is not, and a refused line must add nothing to the list. A leading # has no
    // special meaning.
    for (const auto &c : cases) {
        List l;
        ClearError();
        EXPECT_EQ(QLIBCStrSepPair(c.line, &l.p), c.result) << c.line;
        EXPECT_EQ(l.Items(), c.items) << c.line;
        if (c.result < 0) {
            EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS) << c.line;
        }
    }
    List l;
    PQLIBSZLIST none = nullptr;
    EXPECT_EQ(QLIBCStrSepPair(nullptr, &l.p), -1);
    EXPECT_EQ(QLIBCStrSepPair("k=v", &none), -1);
    EXPECT_EQ(QLIBCStrSepPair("k=v", nullptr), -1);
}

}  // namespace

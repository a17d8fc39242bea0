/*
 * Tests the string list both as one memory block and as an ordered collection. Item pointers grow
 * up from the header while strings are laid down from the block's end, and nFree is the gap
 * between them. An insert that does not fit doubles the block and renews the pointers, so
 * inserting calls take the handle's address. fMode decides whether an index is honoured and which
 * search is allowed. Tests of error codes reset the last error first, since a failed search and a
 * refused one both return -1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvel/error.h"
#include "qvel/str.h"
#include "qvel/szlist.h"

namespace {

// An empty block has nSize - kHeader bytes free; a stored item then costs one pointer plus its
// text and terminator.
constexpr int kHeader = static_cast<int>(sizeof(QLIBSZLIST));
constexpr int kPtr = static_cast<int>(sizeof(char *));

// Owns the list through p, which inserting calls may point at a new block; the destructor frees
// the current one. It is not copyable, as two owners would free the block twice.
struct List {
    PQLIBSZLIST p;
    explicit List(int size = 0) : p(QLIBCSzListAlloc(size)) {}
    ~List() { QLIBCSzListFree(p); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
};

std::vector<std::string> Items(PQLIBSZLIST l) {
    std::vector<std::string> v;
    for (int i = 0; i < l->nItem; ++i) v.emplace_back(QLIBCSzListGet(l, i));
    return v;
}

// Takes the handle's address so that growth reaches the caller. A failed ASSERT leaves this helper
// only, and the calling test runs on.
void PushAll(PQLIBSZLIST *pp, const std::vector<std::string> &items) {
    for (const auto &s : items) ASSERT_GE(QLIBCSzListPush(pp, s.c_str()), 0) << s;
}

// The block's bookkeeping: the free gap lies between the pointer array and
// the lowest string, every item points into the block, the last byte is 0.
void ExpectConsistent(PQLIBSZLIST l) {
    char *base = reinterpret_cast<char *>(l);
    EXPECT_EQ(l->pchEnd, base + l->nSize - 1);
    // This byte stays 0 once strings are stored, because the first of them has its terminator
    // here.
    EXPECT_EQ(*l->pchEnd, '\0');
    EXPECT_EQ(l->nFree, l->pchEndOfFree - reinterpret_cast<char *>(&l->pszItem[l->nItem]));
    for (int i = 0; i < l->nItem; ++i) {
        EXPECT_GE(l->pszItem[i], l->pchEndOfFree) << i;
        EXPECT_LE(l->pszItem[i], l->pchEnd) << i;
    }
}

TEST(SzList, AllocGivesAtLeast512Bytes) {
    List l(0);
    ASSERT_NE(l.p, nullptr);
    EXPECT_EQ(l.p->nSize, 512);
    EXPECT_EQ(l.p->nItem, 0);
    EXPECT_EQ(l.p->nFree, 512 - kHeader);
    EXPECT_EQ(l.p->fMode, OP_UNSORTED);
    EXPECT_EQ(l.p->pchEndOfFree, reinterpret_cast<char *>(l.p) + 512);
    ExpectConsistent(l.p);
    List big(4000);
    EXPECT_EQ(big.p->nSize, 4000);
}

TEST(SzList, StringsAreStoredDownwardFromTheEnd) {
    List l;
    ASSERT_EQ(QLIBCSzListPush(&l.p, "abc"), 0);
    ASSERT_EQ(QLIBCSzListPush(&l.p, "de"), 1);
    char *base = reinterpret_cast<char *>(l.p);
    // With terminators, "abc" fills bytes 508 to 511 and "de" 505 to 507, so the gap shrinks by 7
    // bytes and two pointers.
    EXPECT_EQ(l.p->pszItem[0], base + 512 - 4);
    EXPECT_EQ(l.p->pszItem[1], base + 512 - 7);
    EXPECT_EQ(l.p->nFree, 512 - kHeader - 2 * kPtr - 7);
    ExpectConsistent(l.p);
}

TEST(SzList, GrowthDoublesAndRenewsEveryPointer) {
    List l;
    std::vector<std::string> pushed;
    int i = 0;
    while (l.p->nSize == 512) {
        std::string s = "item-" + std::to_string(i++);
        PQLIBSZLIST before = l.p;
        long long need = static_cast<long long>(s.size()) + 1 + kPtr;
        // Worked out before the push changes nFree: a push that fits must leave the block where it
        // is, so pointers into it stay valid.
        bool fits = l.p->nFree >= need;
        ASSERT_EQ(QLIBCSzListPush(&l.p, s.c_str()), static_cast<int>(pushed.size()));
        pushed.push_back(s);
        if (fits) {
            EXPECT_EQ(l.p, before);
        }
    }
    EXPECT_EQ(l.p->nSize, 1024);
    EXPECT_EQ(Items(l.p), pushed);
    char *base = reinterpret_cast<char *>(l.p);
    for (int k = 0; k < l.p->nItem; ++k) {
        EXPECT_GE(l.p->pszItem[k], base);
        EXPECT_LT(l.p->pszItem[k], base + 1024);
    }
    ExpectConsistent(l.p);
}

TEST(SzList, OneInsertMayDoubleSeveralTimes) {
    List l;
    std::string big(3000, 'x');
    ASSERT_EQ(QLIBCSzListPush(&l.p, big.c_str()), 0);
    // 3001 bytes of text fit in neither 1024 nor 2048, so the size doubles three times.
    EXPECT_EQ(l.p->nSize, 4096);
    EXPECT_EQ(QLIBCSzListGet(l.p, 0), big);
    ExpectConsistent(l.p);
}

TEST(SzList, ExpandReclaimsBytesOfRemovedItems) {
    List l;
    PushAll(&l.p, {"aaaa", "bbbb", "cccc"});
    QLIBCSzListRemove(l.p, 1);
    PQLIBSZLIST grown = QLIBCSzListExpand(l.p);
    ASSERT_NE(grown, nullptr);
    // The returned block takes the place of the old one, so p must follow it. It is stored only
    // after the null check, or a failure would lose the list.
    l.p = grown;
    EXPECT_EQ(l.p->nSize, 1024);
    // The two strings left take 5 bytes each; the 5 of "bbbb" are free again because growth copies
    // only listed items.
    EXPECT_EQ(l.p->nFree, 1024 - kHeader - 2 * kPtr - 10);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"aaaa", "cccc"}));
    ExpectConsistent(l.p);
}

TEST(SzList, InsertBeyondTheEndLeavesEmptySlots) {
    List l;
    ASSERT_EQ(QLIBCSzListInsert(&l.p, 3, "x"), 3);
    EXPECT_EQ(l.p->nItem, 4);
    for (int i = 0; i < 3; ++i) {
        // Slots that were skipped over share the address of the block's final zero byte. They read
        // as empty text, and that address is what identifies them as empty slots.
        EXPECT_EQ(l.p->pszItem[i], l.p->pchEnd);
        EXPECT_STREQ(QLIBCSzListGet(l.p, i), "");
    }
    // The search passes over empty slots, so they do not count as a stored empty string.
    EXPECT_EQ(QLIBCSzListFind(l.p, ""), -1);
    EXPECT_EQ(QLIBCSzListFind(l.p, "x"), 3);
    EXPECT_EQ(l.p->nFree, 512 - kHeader - 4 * kPtr - 2);
    ExpectConsistent(l.p);
    // Sorting drops the empty slots.
    QLIBCSzListSort(l.p, OP_SORTED);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"x"}));
    ExpectConsistent(l.p);
}

TEST(SzList, InsertInTheMiddleShiftsLaterItems) {
    List l;
    PushAll(&l.p, {"a", "c"});
    EXPECT_EQ(QLIBCSzListInsert(&l.p, 1, "b"), 1);
    EXPECT_EQ(QLIBCSzListInsertHead(&l.p, "0"), 0);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"0", "a", "b", "c"}));
}

TEST(SzList, EmptyStringFirstInABlockIsAnEmptySlot) {
    List l;
    ASSERT_EQ(QLIBCSzListPush(&l.p, ""), 0);
    // The lone terminator goes to the last byte, the very address that marks an empty slot, so the
    // two cannot be told apart.
    EXPECT_EQ(l.p->pszItem[0], l.p->pchEnd);
    EXPECT_EQ(QLIBCSzListFind(l.p, ""), -1);
    QLIBCSzListReset(l.p);
    ASSERT_EQ(QLIBCSzListPush(&l.p, "a"), 0);
    ASSERT_EQ(QLIBCSzListPush(&l.p, ""), 1);
    // Stored below "a", so a real item.
    EXPECT_EQ(QLIBCSzListFind(l.p, ""), 1);
}

TEST(SzList, SortedModesIgnoreTheIndex) {
    List l;
    QLIBCSzListSort(l.p, OP_SORTED);
    // The value returned is the position the order gave, so callers must use it and not the index
    // they passed.
    EXPECT_EQ(QLIBCSzListInsert(&l.p, 7, "b"), 0);
    EXPECT_EQ(QLIBCSzListInsert(&l.p, 0, "a"), 0);
    EXPECT_EQ(QLIBCSzListInsert(&l.p, 0, "c"), 2);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"a", "b", "c"}));
    char *oldB = l.p->pszItem[1];
    EXPECT_EQ(QLIBCSzListPush(&l.p, "b"), 1);
    // An equal item goes in before those already there: the new "b" takes index 1 and the old one
    // moves to 2.
    EXPECT_NE(l.p->pszItem[1], oldB);
    EXPECT_EQ(l.p->pszItem[2], oldB);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"a", "b", "b", "c"}));
    EXPECT_EQ(QLIBCSzListFind(l.p, "c"), 3);
    EXPECT_EQ(QLIBCSzListFind(l.p, "bb"), -1);
}

TEST(SzList, CaselessSortedInsertAndFind) {
    List l;
    QLIBCSzListSort(l.p, OP_UNICODE_SORTED);
    PushAll(&l.p, {"b", "ABC", "c", "Äpfel", "a"});
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"a", "ABC", "Äpfel", "b", "c"}));
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "abc"), 1);
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "äPFEL"), 2);
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "d"), -1);
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    // A search by byte order could miss items kept in caseless order, so it is refused with an
    // error, which a plain miss does not set.
    EXPECT_EQ(QLIBCSzListFind(l.p, "abc"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SzList, CaseFindScansUnsortedLists) {
    List l;
    PushAll(&l.p, {"x", "STRASSE", "y"});
    // Upper-casing turns ß into SS, so strings of different length can match.
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "straße"), 1);
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "z"), -1);
    QLIBCSzListSort(l.p, OP_SORTED);
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "x"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SzList, CaselessSortKeepsAStrictOrderWithInvalidUtf8) {
    List l;
    PushAll(&l.p, {"banana", "\xff\xfe", "Apple", "\xc3", "cherry", "apple", "\xff\xfe", "Äpfel"});
    QLIBCSzListSort(l.p, OP_UNICODE_SORTED);
    ASSERT_EQ(l.p->fMode, OP_UNICODE_SORTED);
    std::vector<std::string> items = Items(l.p);
    // Text that is not UTF-8 comes first, in byte order.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0], "\xc3");
    EXPECT_EQ(items[1], "\xff\xfe");
    EXPECT_EQ(items[2], "\xff\xfe");
    for (size_t i = 4; i < items.size(); ++i)
        EXPECT_LE(QLIBCUnicodeUTF8StrCaseCmp(items[i - 1].c_str(), items[i].c_str()), 0) << i;
    // Root collation of the upper-cased forms: ÄPFEL before APPLE; both
    // spellings of apple are equal and keep their insertion order.
    EXPECT_EQ(items[3], "Äpfel");
    EXPECT_EQ(items[4], "Apple");
    EXPECT_EQ(items[5], "apple");
    EXPECT_EQ(items.back(), "cherry");
    // Later inserts land in the same order.
    EXPECT_EQ(QLIBCSzListPush(&l.p, "\xfe"), 1);
    // "BANANA" equals "banana" in this order and goes in before it, at 7, because "\xfe" has
    // already moved "banana" up from 6.
    EXPECT_EQ(QLIBCSzListPush(&l.p, "BANANA"), 7);
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "\xc3"), 0);
}

// Items that are not UTF-8 have their place in the caseless order: sorting,
// sorted inserts and searches over them succeed and leave the last error as
// it was.
TEST(SzList, CaselessWorkOverInvalidUtf8RecordsNothing) {
    // Plants a known code and line number. The check below looks at both, so a call that recorded
    // the same code would still show by its line.
    auto mark = [] { QLIBCErrSetEx(ERR_NXM_UPGRADING, "marker", 7); };
    auto untouched = [] { return QLIBCErrGet() == ERR_NXM_UPGRADING && QLIBCErrorGetLine() == 7; };

    List unsorted;
    PushAll(&unsorted.p, {"\xc3", "b", "\xff\xfe", "a"});
    mark();
    EXPECT_EQ(QLIBCSzListCaseFind(unsorted.p, "B"), 1);
    EXPECT_TRUE(untouched()) << "linear caseless search";

    List l;
    PushAll(&l.p, {"\xc3", "b", "\xff\xfe", "a"});
    mark();
    QLIBCSzListSort(l.p, OP_UNICODE_SORTED);
    EXPECT_EQ(l.p->fMode, OP_UNICODE_SORTED);
    EXPECT_TRUE(untouched()) << "caseless sort";
    mark();
    EXPECT_EQ(QLIBCSzListPush(&l.p, "\xfe"), 1);
    EXPECT_TRUE(untouched()) << "sorted insert";
    mark();
    EXPECT_EQ(QLIBCSzListCaseFind(l.p, "B"), 4);
    EXPECT_TRUE(untouched()) << "binary caseless search";
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"\xc3", "\xfe", "\xff\xfe", "a", "b"}));
}

TEST(SzList, RemoveReturnsTheStringStillInTheBlock) {
    List l;
    PushAll(&l.p, {"a", "b", "c"});
    int freeBefore = l.p->nFree;
    const char *b = QLIBCSzListRemove(l.p, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "b");
    // The pointer's bytes join the gap, but the text's do not: the string stays where it was,
    // which is why it can still be read.
    EXPECT_EQ(l.p->nFree, freeBefore + kPtr);
    EXPECT_STREQ(QLIBCSzListRemoveHead(l.p), "a");
    EXPECT_STREQ(QLIBCSzListRemoveTail(l.p), "c");
    EXPECT_EQ(l.p->nItem, 0);
    ExpectConsistent(l.p);
}

TEST(SzList, BadArgumentsRecordBadParameters) {
    List l;
    PQLIBSZLIST none = nullptr;
    // The list stays empty throughout. That makes index 0 out of range for Remove and Get, and
    // lets the last check show that no refused call added an item.
    std::vector<std::pair<const char *, std::function<bool()>>> cases = {
        {"RemoveTail of empty", [&] { return QLIBCSzListRemoveTail(l.p) == nullptr; }},
        {"RemoveHead of empty", [&] { return QLIBCSzListRemoveHead(l.p) == nullptr; }},
        {"RemoveHead null", [&] { return QLIBCSzListRemoveHead(nullptr) == nullptr; }},
        {"RemoveTail null", [&] { return QLIBCSzListRemoveTail(nullptr) == nullptr; }},
        {"Remove out of range", [&] { return QLIBCSzListRemove(l.p, 0) == nullptr; }},
        {"Get null", [&] { return QLIBCSzListGet(nullptr, 0) == nullptr; }},
        {"Get negative", [&] { return QLIBCSzListGet(l.p, -1) == nullptr; }},
        {"Get past end", [&] { return QLIBCSzListGet(l.p, 0) == nullptr; }},
        {"Insert null address", [&] { return QLIBCSzListInsert(nullptr, 0, "a") == -1; }},
        {"Insert null list", [&] { return QLIBCSzListInsert(&none, 0, "a") == -1; }},
        {"Insert null string", [&] { return QLIBCSzListInsert(&l.p, 0, nullptr) == -1; }},
        {"Insert negative", [&] { return QLIBCSzListInsert(&l.p, -1, "a") == -1; }},
        {"Push null address", [&] { return QLIBCSzListPush(nullptr, "a") == -1; }},
        {"Push null list", [&] { return QLIBCSzListPush(&none, "a") == -1; }},
        {"InsertHead null", [&] { return QLIBCSzListInsertHead(&none, "a") == -1; }},
        {"Find null", [&] { return QLIBCSzListFind(l.p, nullptr) == -1; }},
        {"CaseFind null", [&] { return QLIBCSzListCaseFind(nullptr, "a") == -1; }},
        {"Or null source", [&] { return QLIBCSzListOr(&l.p, nullptr, 0) == nullptr; }},
        {"Or null address", [&] { return QLIBCSzListOr(nullptr, l.p, 0) == nullptr; }},
        {"Expand null", [&] { return QLIBCSzListExpand(nullptr) == nullptr; }},
    };
    for (auto &[name, call] : cases) {
        QLIBCErrSetEx(ERR_SUCCESS, "", 0);
        EXPECT_TRUE(call()) << name;
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS) << name;
    }
    EXPECT_EQ(l.p->nItem, 0);
}

TEST(SzList, HugeIndexFailsWithoutGrowing) {
    List l;
    PushAll(&l.p, {"a"});
    PQLIBSZLIST before = l.p;
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    // INT_MAX + 1 items overflow an int, and that many 8-byte pointers would take 16 GiB, so the
    // call must fail before it touches the block.
    EXPECT_EQ(QLIBCSzListInsert(&l.p, INT_MAX, "x"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(l.p, before);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"a"}));
}

TEST(SzList, ResetKeepsBlockAndMode) {
    List l;
    QLIBCSzListSort(l.p, OP_SORTED);
    PushAll(&l.p, {"b", "a"});
    QLIBCSzListReset(l.p);
    EXPECT_EQ(l.p->nItem, 0);
    EXPECT_EQ(l.p->nFree, 512 - kHeader);
    EXPECT_EQ(l.p->fMode, OP_SORTED);
    ExpectConsistent(l.p);
}

TEST(SzList, SortModeChangesOnSortedListsKeepTheOrder) {
    List l;
    PushAll(&l.p, {"b", "a", "c"});
    QLIBCSzListSort(l.p, OP_SORTED);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"a", "b", "c"}));
    // Going back to unsorted leaves the items in place, but the next push goes to the end without
    // regard to order.
    QLIBCSzListSort(l.p, OP_UNSORTED);
    EXPECT_EQ(QLIBCSzListPush(&l.p, "0"), 3);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{"a", "b", "c", "0"}));
    // Sorted in one mode, set to the other: only the mode changes.
    List m;
    PushAll(&m.p, {"b", "B", "a"});
    QLIBCSzListSort(m.p, OP_SORTED);
    QLIBCSzListSort(m.p, OP_UNICODE_SORTED);
    EXPECT_EQ(m.p->fMode, OP_UNICODE_SORTED);
    // In byte order "B" (0x42) comes before "a" (0x61), while a caseless sort would put "a" first.
    // The items did not move, so after such a change the order of a list need not match its fMode.
    EXPECT_EQ(Items(m.p), (std::vector<std::string>{"B", "a", "b"}));
    QLIBCSzListSort(nullptr, OP_SORTED);
}

TEST(SzList, Dump2Str) {
    // The size counts the terminator: "a, bc" has 5 characters and needs 6. With 5 the call fails
    // and keeps what fits as a whole, here "a" without its separator.
    struct Case {
        std::vector<std::string> items;
        const char *sep;
        int size;
        int result;
        const char *text;
    } cases[] = {
        {{"a", "bc"}, ", ", 6, 5, "a, bc"},
        {{"a", "bc"}, ", ", 5, -1, "a"},
        {{"a", "bc"}, "", 4, 3, "abc"},
        {{}, ",", 1, 0, ""},
        {{"abc"}, ",", 3, -1, ""},
        {{"abc"}, ",", 4, 3, "abc"},
    };
    for (const auto &c : cases) {
        List l;
        PushAll(&l.p, c.items);
        // The buffer is exactly the given size and filled with Z, so a missing terminator shows up
        // in the text, and strnlen keeps the comparison inside the buffer.
        std::vector<char> buf(static_cast<size_t>(c.size), 'Z');
        QLIBCErrSetEx(ERR_SUCCESS, "", 0);
        EXPECT_EQ(QLIBCSzListDump2Str(l.p, c.sep, buf.data(), c.size), c.result) << c.text;
        EXPECT_EQ(std::string(buf.data(), strnlen(buf.data(), buf.size())), c.text);
        if (c.result < 0) {
            EXPECT_EQ(QLIBCErrGet(), ERR_SIZE_TOO_SMALL);
        }
    }
    List l;
    PushAll(&l.p, {"", "x"});
    char buf[8];
    // Empty slots join as empty strings.
    EXPECT_EQ(QLIBCSzListDump2Str(l.p, "-", buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "-x");
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    EXPECT_EQ(QLIBCSzListDump2Str(l.p, "-", buf, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// ---- union ----

struct OrCase {
    const char *name;
    std::vector<std::string> dst;
    LIST_SORT_OP dstMode;
    std::vector<std::string> src;
    LIST_SORT_OP srcMode;
    int flags;
    std::vector<std::string> result;
    LIST_SORT_OP resultMode;
};

// GoogleTest finds this through argument-dependent lookup and prints the name in place of the raw
// bytes.
void PrintTo(const OrCase &c, std::ostream *os) { *os << c.name; }

class SzListOr : public ::testing::TestWithParam<OrCase> {};

TEST_P(SzListOr, Union) {
    const OrCase &c = GetParam();
    List dst, src;
    PushAll(&dst.p, c.dst);
    PushAll(&src.p, c.src);
    // Sorting follows the pushes, so the table may give the items of a sorted list in a different
    // order.
    QLIBCSzListSort(dst.p, c.dstMode);
    QLIBCSzListSort(src.p, c.srcMode);
    std::vector<std::string> dstBefore = Items(dst.p);
    PQLIBSZLIST r = QLIBCSzListOr(&dst.p, src.p, c.flags);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Items(r), c.result);
    EXPECT_EQ(r->fMode, c.resultMode);
    ExpectConsistent(r);
    // With this flag the result is a separate list that the caller must free. Without it the
    // result is the destination, possibly moved, which the wrapper frees.
    if (c.flags & QLIBC_SZLIST_OR_NEW) {
        EXPECT_NE(r, dst.p);
        EXPECT_EQ(Items(dst.p), dstBefore);
        QLIBCSzListFree(r);
    } else {
        EXPECT_EQ(r, dst.p);
    }
}

// Sixty strings of 16 bytes, terminators included, make 960 bytes and cannot fit in the first 512.
// Numbering from 100 keeps three digits, so byte order equals the order given.
const std::vector<std::string> kBig = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 60; ++i) v.push_back("longer-item-" + std::to_string(100 + i));
    return v;
}();

// An unsorted destination with a sorted source loses the items they share, then takes the whole
// source: z b q with a b c gives z q a b c. With the new flag the source comes first: a b c z q. A
// sorted destination takes unsorted items in sorted places, but a new list starts as its copy and
// gets the missing ones appended, so it ends unsorted. Two lists sorted alike are merged. In
// caseless order "B" and "b" are one item, and the spelling that stays is that of the list kept
// whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, SzListOr,
    ::testing::Values(
        OrCase{"empty_plus_dups", {}, OP_UNSORTED, {"x", "y", "x"}, OP_UNSORTED, 0, {"x", "y"}, OP_UNSORTED},
        OrCase{"unsorted_both", {"b", "a"}, OP_UNSORTED, {"a", "c", "b", "d"}, OP_UNSORTED, 0,
               {"b", "a", "c", "d"}, OP_UNSORTED},
        OrCase{"unsorted_both_new", {"b", "a"}, OP_UNSORTED, {"a", "c"}, OP_UNSORTED, QLIBC_SZLIST_OR_NEW,
               {"b", "a", "c"}, OP_UNSORTED},
        OrCase{"unsorted_dst_sorted_src", {"z", "b", "q"}, OP_UNSORTED, {"c", "b", "a"}, OP_SORTED, 0,
               {"z", "q", "a", "b", "c"}, OP_UNSORTED},
        OrCase{"unsorted_dst_sorted_src_new", {"z", "b", "q"}, OP_UNSORTED, {"c", "b", "a"}, OP_SORTED,
               QLIBC_SZLIST_OR_NEW, {"a", "b", "c", "z", "q"}, OP_UNSORTED},
        OrCase{"unsorted_dst_caseless_src", {"Q", "B"}, OP_UNSORTED, {"b", "a"}, OP_UNICODE_SORTED, 0,
               {"Q", "a", "b"}, OP_UNSORTED},
        OrCase{"sorted_dst_unsorted_src", {"d", "b"}, OP_SORTED, {"c", "b", "a", "c"}, OP_UNSORTED, 0,
               {"a", "b", "c", "d"}, OP_SORTED},
        OrCase{"sorted_dst_unsorted_src_new", {"d", "b"}, OP_SORTED, {"c", "b", "a"}, OP_UNSORTED,
               QLIBC_SZLIST_OR_NEW, {"b", "d", "c", "a"}, OP_UNSORTED},
        OrCase{"caseless_dst_unsorted_src", {"B"}, OP_UNICODE_SORTED, {"b", "a"}, OP_UNSORTED, 0, {"a", "B"},
               OP_UNICODE_SORTED},
        OrCase{"merge_bytes", {"a", "c", "e"}, OP_SORTED, {"b", "c", "f"}, OP_SORTED, 0,
               {"a", "b", "c", "e", "f"}, OP_SORTED},
        OrCase{"merge_bytes_new", {"a", "c", "e"}, OP_SORTED, {"b", "c", "f"}, OP_SORTED, QLIBC_SZLIST_OR_NEW,
               {"a", "b", "c", "e", "f"}, OP_SORTED},
        OrCase{"merge_caseless", {"Apple", "cherry"}, OP_UNICODE_SORTED, {"APPLE", "banana"}, OP_UNICODE_SORTED,
               0, {"Apple", "banana", "cherry"}, OP_UNICODE_SORTED},
        OrCase{"merge_grows", {"a"}, OP_SORTED, kBig, OP_SORTED, 0,
               [] {
                   std::vector<std::string> v{"a"};
                   v.insert(v.end(), kBig.begin(), kBig.end());
                   return v;
               }(),
               OP_SORTED}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SzList, OrRefusesDifferentSortedModes) {
    List a, b;
    QLIBCSzListSort(a.p, OP_SORTED);
    QLIBCSzListSort(b.p, OP_UNICODE_SORTED);
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    EXPECT_EQ(QLIBCSzListOr(&a.p, b.p, 0), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SzList, OrDropsEmptySlotsOfTheDestination) {
    List a, b;
    QLIBCSzListInsert(&a.p, 2, "x");
    PushAll(&b.p, {"y"});
    // The insert at 2 made two empty slots in front of "x"; the union does not carry them over.
    ASSERT_NE(QLIBCSzListOr(&a.p, b.p, 0), nullptr);
    EXPECT_EQ(Items(a.p), (std::vector<std::string>{"x", "y"}));
}

// ---- strings that point into the list that grows ----

TEST(SzList, PushingOwnItemsWhileGrowing) {
    List l;
    ASSERT_EQ(QLIBCSzListPush(&l.p, std::string(200, 'q').c_str()), 0);
    for (int i = 0; i < 8; ++i) {
        // The string lies in the list's own block. Three items need 3 * 209 = 627 bytes with
        // 8-byte pointers, so growth comes by the third push, and the text must be copied before
        // the old block goes.
        const char *own = QLIBCSzListGet(l.p, i);
        ASSERT_EQ(QLIBCSzListPush(&l.p, own), i + 1);
    }
    EXPECT_GT(l.p->nSize, 512);
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(QLIBCSzListGet(l.p, i), std::string(200, 'q'));
    ExpectConsistent(l.p);
}

TEST(SzList, InsertingOwnItemIntoSortedListWhileGrowing) {
    List l;
    QLIBCSzListSort(l.p, OP_SORTED);
    PushAll(&l.p, {std::string(150, 'b'), std::string(150, 'a')});
    const char *own = QLIBCSzListGet(l.p, 1);
    ASSERT_EQ(QLIBCSzListPush(&l.p, own), 1);
    ASSERT_EQ(QLIBCSzListPush(&l.p, QLIBCSzListGet(l.p, 0)), 0);
    // Four strings take 604 bytes of text alone, so the block had to double while an argument
    // pointed into it. Each copy went in before its equal, at 1 and then at 0.
    EXPECT_EQ(l.p->nSize, 1024);
    EXPECT_EQ(Items(l.p), (std::vector<std::string>{std::string(150, 'a'), std::string(150, 'a'),
                                                    std::string(150, 'b'), std::string(150, 'b')}));
}

TEST(SzList, OrOfAListWithItself) {
    for (LIST_SORT_OP mode : {OP_UNSORTED, OP_SORTED}) {
        List l;
        PushAll(&l.p, kBig);
        // Duplicates already in the destination stay: a union of the list with itself adds nothing
        // and removes neither "a".
        PushAll(&l.p, {"a", "a"});
        QLIBCSzListSort(l.p, mode);
        std::vector<std::string> before = Items(l.p);
        // A destination nearly full, so that any push would grow it.
        ASSERT_NE(QLIBCSzListOr(&l.p, l.p, 0), nullptr);
        EXPECT_EQ(Items(l.p), before) << mode;
        PQLIBSZLIST fresh = QLIBCSzListOr(&l.p, l.p, QLIBC_SZLIST_OR_NEW);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Items(fresh), before) << mode;
        QLIBCSzListFree(fresh);
    }
}

}  // namespace

/*
 * Pins down the memory layout of the string hash as well as its lookups. One block holds the slot
 * array followed by a string space, and a pair's place is found by summing the key's 32-bit words
 * modulo the slot count and probing forward from there. Setting a value may replace the block when
 * slots or string bytes run short, so that call takes the handle's address and the tests reread
 * h.p afterwards. Many expected numbers follow from the 31 slots and 512 bytes a default hash
 * starts with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvel/error.h"
#include "qvel/szhash.h"
#include "qvel/szlist.h"
#include "szhash_internal.hpp"

namespace {

// Owns one hash and frees whatever block p points to at the end. That may not be the block
// allocated here, since QLIBCSzHashSetValue can store a new pointer in p. Copying is deleted
// because two owners would free the same block.
struct Hash {
    PQLIBSZHASH p;
    explicit Hash(int size = 0) : p(QLIBCSzHashAlloc(size)) {}
    ~Hash() { QLIBCSzHashFree(p); }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
};

// The string space begins right behind the last slot, so this address moves with nHash and must be
// computed again after growth.
char *Space(PQLIBSZHASH h) { return reinterpret_cast<char *>(&h->pPairs[h->nHash]); }

// Every occupied slot's strings lie in the string space, below pNextFree,
// and nFree matches the bytes still unused.
void ExpectConsistent(PQLIBSZHASH h) {
    char *start = Space(h);
    EXPECT_EQ(h->nFree, h->nSize - (h->pNextFree - start));
    int occupied = 0;
    for (int i = 0; i < h->nHash; ++i) {
        const QLIBSZPAIR &s = h->pPairs[i];
        // A removed slot has a null key but keeps its value pointer, so the key alone decides
        // whether a slot counts.
        if (s.szKey == nullptr) continue;
        ++occupied;
        EXPECT_GE(s.szKey, start);
        EXPECT_LT(s.szVal, h->pNextFree);
        EXPECT_EQ(QLIBISzHashKey(s.szKey, h->nHash) >= 0, true);
    }
    EXPECT_EQ(occupied, h->nPair);
}

TEST(SzHash, KeyFunction) {
    // Bytes form little-endian 32-bit words, the last one filled up with zeros: "ab" is 0x6261 =
    // 25185, and 25185 mod 31 = 13. Bytes count as unsigned, so "\xff" gives 255 mod 31 = 7. The
    // wrap-around changes the result: a wider sum of 2^32 would land in slot 4, not 0. A null key
    // or a slot count of 0 gives -1.
    struct {
        const char *key;
        int slots;
        int slot;
    } cases[] = {
        {"a", 31, 4},        {"ab", 31, 13},     {"abcd", 31, 13},   {"abcde", 31, 21},
        {"", 31, 0},         {"\xff", 31, 255 % 31},
        // Words add with 32-bit wrap-around: 0xFFFFFFFF + 1.
        {"\xff\xff\xff\xff\x01", 31, 0},
        {"abcdefgh", 119, static_cast<int>((0x64636261u + 0x68676665u) % 119u)},
        {"a", 0, -1},        {nullptr, 31, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(QLIBISzHashKey(c.key, c.slots), c.slot) << (c.key ? c.key : "(null)");
}

TEST(SzHash, AllocGives31SlotsAnd512Bytes) {
    Hash h(0);
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.p->nHash, 31);
    EXPECT_EQ(h.p->nSize, 512);
    EXPECT_EQ(h.p->nFree, 512);
    EXPECT_EQ(h.p->nPair, 0);
    EXPECT_EQ(h.p->pNextFree, Space(h.p));
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(h.p->pPairs[i].szKey, nullptr);
        EXPECT_EQ(h.p->pPairs[i].szVal, nullptr);
    }
    Hash big(2000);
    EXPECT_EQ(big.p->nSize, 2000);
}

TEST(SzHash, PairsAreStoredKeyThenValue) {
    Hash h;
    ASSERT_EQ(QLIBCSzHashSetValue(&h.p, "a", "xyz"), 4);
    EXPECT_EQ(h.p->pPairs[4].szKey, Space(h.p));
    EXPECT_EQ(h.p->pPairs[4].szVal, Space(h.p) + 2);
    EXPECT_EQ(h.p->nFree, 512 - 6);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "a"), "xyz");
    ExpectConsistent(h.p);
}

TEST(SzHash, CollidingKeysProbeToTheNextSlot) {
    Hash h;
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "ab", "1"), 13);
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "abcd", "2"), 14);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "ab"), "1");
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "abcd"), "2");
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "abc"), nullptr);
}

TEST(SzHash, ProbingWrapsFromTheLastSlot) {
    Hash h;
    // "\x1e" hashes to 30, the last slot; "=" (61) to 30 as well.
    ASSERT_EQ(QLIBCSzHashSetValue(&h.p, "\x1e", "x"), 30);
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "=", "y"), 0);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "="), "y");
}

// Each new slot count is four times the old one minus 5. The quarter is an integer division: with
// 31 slots the 24th pair leaves 7 free, which equals 31 / 4, and the 25th would leave 6.
TEST(SzHash, SlotCountsRun31_119_471_1879) {
    Hash h;
    std::vector<int> counts;
    for (int i = 0; i < 400; ++i) {
        std::string k = "k" + std::to_string(i);
        ASSERT_GE(QLIBCSzHashSetValue(&h.p, k.c_str(), "v"), 0);
        // Growth before the 25th, 91st and 355th pair: fewer than a quarter
        // of the slots would stay free.
        int expected = i < 24 ? 31 : i < 90 ? 119 : i < 354 ? 471 : 1879;
        EXPECT_EQ(h.p->nHash, expected) << i;
        if (counts.empty() || counts.back() != h.p->nHash) counts.push_back(h.p->nHash);
    }
    EXPECT_EQ(counts, (std::vector<int>{31, 119, 471, 1879}));
    EXPECT_EQ(h.p->nPair, 400);
    for (int i = 0; i < 400; ++i) EXPECT_STREQ(QLIBCSzHashGetValue(h.p, ("k" + std::to_string(i)).c_str()), "v");
    ExpectConsistent(h.p);
}

TEST(SzHash, SlotSequenceOfASmallTable) {
    // Home slots with 31 slots: sums of the little-endian words mod 31.
    Hash h;
    struct {
        const char *key;
        int slot;
    } seq[] = {{"a", 4}, {"b", 5}, {"ab", 13}, {"abcd", 14}, {"abcde", 21}, {"\x04", 6}, {"%", 7}};
    for (const auto &s : seq) EXPECT_EQ(QLIBCSzHashSetValue(&h.p, s.key, "v"), s.slot) << s.key;
    PQLIBSZLIST keys = QLIBCSzListAlloc(0);
    // Keys come out in slot order, not insertion order: "\x04" has home slot 4, finds 4 and 5
    // taken and settles in 6, so it precedes "ab" in 13.
    ASSERT_EQ(QLIBCSzHashEnumKey(h.p, &keys), 7);
    std::vector<std::string> got;
    for (int i = 0; i < keys->nItem; ++i) got.emplace_back(QLIBCSzListGet(keys, i));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "\x04", "%", "ab", "abcd", "abcde"}));
    QLIBCSzListFree(keys);
    // Without a list the keys are just counted.
    EXPECT_EQ(QLIBCSzHashEnumKey(h.p, nullptr), 7);
}

TEST(SzHash, WorkedExampleOfStringSpaceGrowth) {
    Hash h;
    std::string value(600, 'v');
    ASSERT_EQ(QLIBCSzHashSetValue(&h.p, "a", value.c_str()), 4);
    // The pair takes 2 + 601 = 603 bytes. With no pairs yet to average, its own size serves as the
    // average for the 31 free slots, and the last 603 is the room it needs now.
    EXPECT_EQ(h.p->nSize, 512 + 603 * 31 + 603);
    EXPECT_EQ(h.p->nSize, 19808);
    EXPECT_EQ(h.p->nHash, 31);
    EXPECT_EQ(h.p->nFree, 19808 - 603);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "a"), value);
    ExpectConsistent(h.p);
}

TEST(SzHash, StringSpaceGrowsByTheAveragePairTimesFreeSlots) {
    Hash h;
    // 10 pairs of 2 + 49 + 2 = 53 bytes leave 512 - 530 < 0: the 10th grows.
    std::string v(49, 'x');
    for (int i = 0; i < 9; ++i) ASSERT_GE(QLIBCSzHashSetValue(&h.p, std::string(1, char('A' + i)).c_str(), v.c_str()), 0);
    ASSERT_EQ(h.p->nSize, 512);
    // A pair takes 2 + 50 bytes, so nine use 468 and the 44 left cannot hold the tenth.
    ASSERT_EQ(h.p->nFree, 512 - 9 * 52);
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "J", v.c_str()), 0);
    // per-pair = 512 / 9 = 56, 22 free slots, 52 bytes needed.
    EXPECT_EQ(h.p->nSize, 512 + 56 * 22 + 52);
    EXPECT_EQ(h.p->nFree, h.p->nSize - 10 * 52);
    ExpectConsistent(h.p);
}

TEST(SzHash, ReplacingValues) {
    Hash h;
    ASSERT_EQ(QLIBCSzHashSetValue(&h.p, "key", "long value"), QLIBISzHashKey("key", 31));
    int slot = QLIBISzHashKey("key", 31);
    char *old = h.p->pPairs[slot].szVal;
    int freeBefore = h.p->nFree;
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "key", "short"), slot);
    // A shorter value is written over the old one, so a pointer fetched earlier stays valid but
    // shows the new text.
    EXPECT_EQ(h.p->pPairs[slot].szVal, old);
    EXPECT_EQ(h.p->nFree, freeBefore);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "key"), "short");
    char *next = h.p->pNextFree;
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "key", "a longer value"), slot);
    EXPECT_EQ(h.p->pPairs[slot].szVal, next);
    // The longer value takes 14 + 1 new bytes, while those of the old one stay counted as used.
    EXPECT_EQ(h.p->nFree, freeBefore - 15);
    EXPECT_EQ(h.p->nPair, 1);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "key"), "a longer value");
    ExpectConsistent(h.p);
}

TEST(SzHash, RemoveLeavesAMarkerThatProbesPass) {
    Hash h;
    ASSERT_EQ(QLIBCSzHashSetValue(&h.p, "ab", "1"), 13);
    ASSERT_EQ(QLIBCSzHashSetValue(&h.p, "abcd", "2"), 14);
    int freeBefore = h.p->nFree;
    EXPECT_STREQ(QLIBCSzHashRemoveKey(h.p, "ab"), "1");
    EXPECT_EQ(h.p->nPair, 1);
    EXPECT_EQ(h.p->nFree, freeBefore);
    // If the slot looked unused again, the search for "abcd", which starts at 13, would stop here
    // and miss it. The value pointer left behind marks the slot as removed.
    EXPECT_EQ(h.p->pPairs[13].szKey, nullptr);
    EXPECT_NE(h.p->pPairs[13].szVal, nullptr);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "ab"), nullptr);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "abcd"), "2");
    EXPECT_EQ(QLIBCSzHashRemoveKey(h.p, "ab"), nullptr);
    // A removed home slot is never chosen: the key goes to the next
    // null-key slot after it.
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "ab", "3"), 15);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "ab"), "3");
    // A removed slot further along is reused.
    EXPECT_STREQ(QLIBCSzHashRemoveKey(h.p, "abcd"), "2");
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "\r", "4"), 14);  // "\r" hashes to 13
    ExpectConsistent(h.p);
}

TEST(SzHash, RebuildDropsRemovedSlots) {
    Hash h;
    for (int i = 0; i < 24; ++i) ASSERT_GE(QLIBCSzHashSetValue(&h.p, ("k" + std::to_string(i)).c_str(), "v"), 0);
    for (int i = 0; i < 10; ++i) ASSERT_NE(QLIBCSzHashRemoveKey(h.p, ("k" + std::to_string(i)).c_str()), nullptr);
    for (int i = 24; i < 35; ++i) ASSERT_GE(QLIBCSzHashSetValue(&h.p, ("k" + std::to_string(i)).c_str(), "v"), 0);
    // Removal leaves 14 pairs and eleven more make 25, the count at which 31 slots no longer
    // suffice.
    EXPECT_EQ(h.p->nHash, 119);
    EXPECT_EQ(h.p->nPair, 25);
    int removed = 0;
    for (int i = 0; i < h.p->nHash; ++i)
        if (h.p->pPairs[i].szKey == nullptr && h.p->pPairs[i].szVal != nullptr) ++removed;
    EXPECT_EQ(removed, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(QLIBCSzHashGetValue(h.p, ("k" + std::to_string(i)).c_str()), nullptr);
    for (int i = 10; i < 35; ++i) EXPECT_STREQ(QLIBCSzHashGetValue(h.p, ("k" + std::to_string(i)).c_str()), "v");
    ExpectConsistent(h.p);
}

TEST(SzHash, NullArgumentsRecordNothing) {
    Hash h;
    PQLIBSZHASH none = nullptr;
    QLIBCErrSetEx(ERR_SUCCESS, "", 0);
    EXPECT_EQ(QLIBCSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(QLIBCSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, nullptr, "v"), -1);
    EXPECT_EQ(QLIBCSzHashSetValue(&h.p, "k", nullptr), -1);
    EXPECT_EQ(QLIBCSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, nullptr), nullptr);
    EXPECT_EQ(QLIBCSzHashRemoveKey(nullptr, "k"), nullptr);
    EXPECT_EQ(QLIBCSzHashEnumKey(nullptr, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    EXPECT_EQ(QLIBCSzHashEnumKey(h.p, nullptr), 0);
    QLIBCSzHashFree(nullptr);
}

TEST(SzHash, EnumKeyFailsOnAFailedPush) {
    Hash h;
    QLIBCSzHashSetValue(&h.p, "k", "v");
    PQLIBSZLIST none = nullptr;
    EXPECT_EQ(QLIBCSzHashEnumKey(h.p, &none), -1);
}

// ---- keys and values that point into the hash being grown ----

TEST(SzHash, ValueFromTheSameHashWhileGrowing) {
    Hash h;
    std::string big(300, 'b');
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "src", big.c_str()), 0);
    ASSERT_EQ(h.p->nSize, 512);
    // Each pair takes 4 + 301 bytes, so two exceed 512. The value argument still points into the
    // old block, which must therefore live until the copy is made.
    PQLIBSZHASH before = h.p;
    // The copy does not fit: the block is rebuilt while the value is read.
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "dst", QLIBCSzHashGetValue(h.p, "src")), 0);
    EXPECT_NE(h.p, before);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "dst"), big);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "src"), big);
    ExpectConsistent(h.p);
}

TEST(SzHash, LongerValueFromTheSameHashWhileGrowing) {
    Hash h;
    std::string big(400, 'z');
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "k", "short"), 0);
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "big", big.c_str()), 0);
    // Replacing the value needs 401 bytes, and 413 of the 512 are in use.
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "k", QLIBCSzHashGetValue(h.p, "big")), 0);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "k"), big);
    // A value set from itself.
    ASSERT_GE(QLIBCSzHashSetValue(&h.p, "k", QLIBCSzHashGetValue(h.p, "k")), 0);
    EXPECT_EQ(QLIBCSzHashGetValue(h.p, "k"), big);
    ExpectConsistent(h.p);
}

TEST(SzHash, KeyFromTheSameHashWhileGrowingSlots) {
    Hash h;
    for (int i = 0; i < 24; ++i) ASSERT_GE(QLIBCSzHashSetValue(&h.p, ("key" + std::to_string(i)).c_str(), "v"), 0);
    // The 25th pair rebuilds with 119 slots; its key and value come from the
    // old block.
    int slot = QLIBCSzHashSetValue(&h.p, QLIBCSzHashGetValue(h.p, "key3"), QLIBCSzHashGetValue(h.p, "key3"));
    // "v" is not among the 24 keys, so the call adds a pair and grows the table instead of
    // replacing a value.
    ASSERT_GE(slot, 0);
    EXPECT_EQ(h.p->nHash, 119);
    EXPECT_STREQ(QLIBCSzHashGetValue(h.p, "v"), "v");
}

}  // namespace

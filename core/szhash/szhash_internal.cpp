/*
 * Keeps a string hash in one block: a header, then the pointer pairs, then string space that is
 * filled from the front. Collisions move on to the next slot, and a removed slot keeps its value
 * pointer so that searches continue past it. QLIBISzHashGrow must run before a new string is
 * stored, because QLIBISzHashPairStore checks no space. When slots or space run short, it has the
 * live pairs copied into a new block, which also drops the bytes of removed and replaced strings.
 */
#include "szhash_internal.hpp"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvel/error.h"

namespace {
size_t BlockBytes(long long nHash, long long nSize) {
    return sizeof(QLIBSZHASH) + static_cast<size_t>(nHash) * sizeof(QLIBSZPAIR) + static_cast<size_t>(nSize);
}
char *SpaceStart(PQLIBSZHASH pHash) { return reinterpret_cast<char *>(&pHash->pPairs[pHash->nHash]); }
}  // namespace

PQLIBSZHASH QLIBISzHashAllocator(long long nHash, long long nSize) {
    // Callers compute sizes in long long, so values too large for the int fields are caught here.
    // Dividing instead of multiplying keeps the test itself from overflowing.
    if (nHash < 1 || nHash > INT_MAX || nSize < 0 || nSize > INT_MAX ||
        nHash > (static_cast<long long>(INT_MAX) - nSize) / static_cast<long long>(sizeof(QLIBSZPAIR))) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The zeroed pairs matter: two null pointers mark a slot that was never used, which is what
    // ends a search.
    auto *hash = static_cast<PQLIBSZHASH>(std::calloc(1, BlockBytes(nHash, nSize)));
    if (hash == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    hash->nSize = static_cast<int>(nSize);
    hash->nFree = static_cast<int>(nSize);
    hash->nHash = static_cast<int>(nHash);
    hash->nPair = 0;
    hash->pNextFree = SpaceStart(hash);
    return hash;
}

int QLIBISzHashKey(const char *szKey, int nHash) {
    if (szKey == nullptr || nHash <= 0) return -1;
    uint32_t sum = 0;
    size_t len = std::strlen(szKey);
    auto *p = reinterpret_cast<const unsigned char *>(szKey);
    for (size_t i = 0; i < len; i += 4) {
        uint32_t word = 0;
        // Bytes are combined in a fixed order, whatever the machine's own, and a short last word
        // is filled up with zeros: "abcde" adds 0x64636261 and 0x65, giving 0x646362C6 before the
        // modulus.
        for (size_t b = 0; b < 4 && i + b < len; ++b) word |= static_cast<uint32_t>(p[i + b]) << (8 * b);
        sum += word;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nHash));
}

int QLIBISzHashFind(PQLIBSZHASH pHash, const char *szKey) {
    int home = QLIBISzHashKey(szKey, pHash->nHash);
    if (home < 0) return -1;
    int i = home;
    do {
        const QLIBSZPAIR &slot = pHash->pPairs[i];
        // A removed slot does not end the search. If two keys share a home slot and the first is
        // removed, the second must still be found behind it.
        if (slot.szKey == nullptr && slot.szVal == nullptr) return -1;
        if (slot.szKey != nullptr && std::strcmp(slot.szKey, szKey) == 0) return i;
        i = (i + 1) % pHash->nHash;
    } while (i != home);
    return -1;
}

int QLIBISzHashSlotFind(PQLIBSZHASH pHash, const char *szKey) {
    int home = QLIBISzHashKey(szKey, pHash->nHash);
    if (home < 0) return -1;
    const QLIBSZPAIR &h = pHash->pPairs[home];
    if ((h.szKey == nullptr && h.szVal == nullptr) || (h.szKey != nullptr && std::strcmp(h.szKey, szKey) == 0))
        return home;
    // A removed home slot is passed over: the first null-key slot after it
    // is remembered, and a never-used slot ends the probe.
    int remembered = -1;
    for (int i = (home + 1) % pHash->nHash; i != home; i = (i + 1) % pHash->nHash) {
        const QLIBSZPAIR &slot = pHash->pPairs[i];
        if (slot.szKey != nullptr) {
            if (std::strcmp(slot.szKey, szKey) == 0) return i;
            continue;
        }
        // The probe goes on after remembering a slot, because the key may still lie further along;
        // stopping here could store it twice.
        if (remembered < 0) remembered = i;
        if (slot.szVal == nullptr) return remembered;
    }
    // After a full circle, -1 means that the slots other than the home slot all hold other keys.
    return remembered;
}

// The caller must have made sure of the space and of a slot without a live key, since the pair
// count goes up with each call.
void QLIBISzHashPairStore(PQLIBSZHASH pHash, int nSlot, const char *szKey, const char *szValue) {
    size_t kn = std::strlen(szKey) + 1, vn = std::strlen(szValue) + 1;
    char *k = pHash->pNextFree;
    std::memcpy(k, szKey, kn);
    char *v = k + kn;
    std::memcpy(v, szValue, vn);
    pHash->pNextFree = v + vn;
    pHash->nFree -= static_cast<int>(kn + vn);
    pHash->pPairs[nSlot].szKey = k;
    pHash->pPairs[nSlot].szVal = v;
    ++pHash->nPair;
}

// Success frees the old block, so the caller must switch to the result. On failure the old block
// is left as it was and stays valid.
PQLIBSZHASH QLIBISzHashRebuild(PQLIBSZHASH pHash, long long nHash, long long nSize) {
    PQLIBSZHASH fresh = QLIBISzHashAllocator(nHash, nSize);
    if (fresh == nullptr) return nullptr;
    for (int i = 0; i < pHash->nHash; ++i) {
        const QLIBSZPAIR &slot = pHash->pPairs[i];
        if (slot.szKey == nullptr) continue;
        // The live pairs never need more space or slots than the old block
        // had; a miss here means a damaged block.
        long long need = static_cast<long long>(std::strlen(slot.szKey) + std::strlen(slot.szVal)) + 2;
        int to = QLIBISzHashSlotFind(fresh, slot.szKey);
        if (to < 0 || need > fresh->nFree) {
            std::free(fresh);
            QLIBC_ERR(ERR_UNKNOWN);
            return nullptr;
        }
        QLIBISzHashPairStore(fresh, to, slot.szKey, slot.szVal);
    }
    std::free(pHash);
    return fresh;
}

PQLIBSZHASH QLIBISzHashGrow(PQLIBSZHASH pHash, long long nNeed) {
    const int freeSlots = pHash->nHash - pHash->nPair;
    long long nHash = pHash->nHash;
    // With 8 slots and 7 pairs, 0.125 of the slots are free, so the count becomes 8 * 4 - 5 = 27.
    // Keeping slots free shortens the probes.
    if (static_cast<double>(freeSlots) / static_cast<double>(pHash->nHash) < 0.25) nHash = nHash * 4 - 5;
    // The comparison is strict: a need equal to nFree also takes the path that enlarges the space.
    if (nNeed < pHash->nFree) {
        if (nHash == pHash->nHash) return pHash;
        return QLIBISzHashRebuild(pHash, nHash, pHash->nSize);
    }
    // Estimates what the free slots will need from the average per pair. With nSize 100, 4 pairs,
    // 10 slots and a need of 20, that is 25 * 6, so the new size is 270. An empty hash uses the
    // need itself as the average.
    long long perPair =
        pHash->nPair != 0 ? static_cast<long long>(static_cast<double>(pHash->nSize) / pHash->nPair) : nNeed;
    long long nSize = pHash->nSize + perPair * freeSlots + nNeed;
    return QLIBISzHashRebuild(pHash, nHash, nSize);
}

// The range covers header, slots and string space, so a pointer to any stored string is
// recognised.
bool QLIBISzHashInBlock(PQLIBSZHASH pHash, const void *p) {
    auto *b = reinterpret_cast<const char *>(pHash);
    auto *c = static_cast<const char *>(p);
    return c >= b && c < b + BlockBytes(pHash->nHash, pHash->nSize);
}

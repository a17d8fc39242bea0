/*
 * Stores a pair in a hash that is a single memory block. A value no longer than the old one
 * overwrites it in place, while a longer one takes new space and leaves the old bytes unused until
 * a rebuild. Growing may move the whole block, so *ppHash is updated and pointers obtained from
 * the hash earlier become invalid.
 */
#include <cstring>
#include <new>
#include <string>

#include "qvel/error.h"
#include "szhash_internal.hpp"

namespace {
// Keeps a copy of a string that lives in the block about to be replaced.
bool Detach(PQLIBSZHASH hash, const char *&s, std::string &keep) {
    if (!QLIBISzHashInBlock(hash, s)) return true;
    try {
        keep.assign(s);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return false;
    }
    s = keep.c_str();
    return true;
}
}  // namespace

extern "C" int QLIBCSzHashSetValue(PQLIBSZHASH *ppHash, const char *szKey, const char *szValue) {
    if (ppHash == nullptr || *ppHash == nullptr || szKey == nullptr || szValue == nullptr) return -1;
    PQLIBSZHASH hash = *ppHash;
    int slot = QLIBISzHashSlotFind(hash, szKey);
    if (slot < 0) return -1;

    std::string keepKey, keepValue;
    // Key or value may come from this very hash, for instance from QLIBCSzHashGetValue, and would
    // dangle after a rebuild.
    if (!Detach(hash, szKey, keepKey) || !Detach(hash, szValue, keepValue)) return -1;
    const size_t valueLen = std::strlen(szValue);

    if (hash->pPairs[slot].szKey != nullptr) {
        char *old = hash->pPairs[slot].szVal;
        // This measures the present text, not the space once reserved: after "abcdef" is replaced
        // by "ab", storing "abcd" takes new space.
        if (valueLen <= std::strlen(old)) {
            std::memmove(old, szValue, valueLen + 1);
            return slot;
        }
        const long long need = static_cast<long long>(valueLen) + 1;
        PQLIBSZHASH grown = QLIBISzHashGrow(hash, need);
        if (grown == nullptr) return -1;
        // The old block is gone once the hash was rebuilt: the caller's
        // variable must follow whatever happens next.
        *ppHash = hash = grown;
        // A rebuild may change the slot count and so the key's position; the earlier index cannot
        // be reused.
        slot = QLIBISzHashFind(hash, szKey);
        if (slot < 0) return -1;
        char *v = hash->pNextFree;
        std::memcpy(v, szValue, valueLen + 1);
        hash->pNextFree += need;
        hash->nFree -= static_cast<int>(need);
        hash->pPairs[slot].szVal = v;
        return slot;
    }

    // Two terminators are included: "ab" with "xyz" needs 7 bytes.
    const long long need = static_cast<long long>(std::strlen(szKey) + valueLen) + 2;
    PQLIBSZHASH grown = QLIBISzHashGrow(hash, need);
    if (grown == nullptr) return -1;
    *ppHash = hash = grown;
    slot = QLIBISzHashSlotFind(hash, szKey);
    if (slot < 0) return -1;
    QLIBISzHashPairStore(hash, slot, szKey, szValue);
    return slot;
}

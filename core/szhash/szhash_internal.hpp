// Internal steps of the string hash.
#pragma once
#include <cstddef>

#include "qvel/szhash.h"

constexpr int kSzHashDefaultSlots = 31;
constexpr int kSzHashMinSpace = 512;

// A zeroed block of nHash slots and nSize bytes of string space; null
// (ERR_OUT_OF_MEMORY) on failure.
PQLIBSZHASH QLIBISzHashAllocator(long long nHash, long long nSize);
// Home slot of the key: the sum of its little-endian 32-bit words modulo the
// slot count; -1 for a null key or no slots.
int QLIBISzHashKey(const char *szKey, int nHash);
// Slot of an existing key, or -1.
int QLIBISzHashFind(PQLIBSZHASH pHash, const char *szKey);
// Slot for an insertion of the key (the key's own slot when present), or -1.
int QLIBISzHashSlotFind(PQLIBSZHASH pHash, const char *szKey);
// Makes room for nNeed more string bytes and keeps a quarter of the slots
// free: the same block, a rebuilt one (the old one freed), or null (the old
// block valid).
PQLIBSZHASH QLIBISzHashGrow(PQLIBSZHASH pHash, long long nNeed);
// A new block of nHash slots and nSize bytes holding the occupied pairs of
// the old one, which is freed; null leaves the old block valid.
PQLIBSZHASH QLIBISzHashRebuild(PQLIBSZHASH pHash, long long nHash, long long nSize);
// Copies key and value into the string space and occupies the slot.
void QLIBISzHashPairStore(PQLIBSZHASH pHash, int nSlot, const char *szKey, const char *szValue);
// Whether p points into the hash's block.
bool QLIBISzHashInBlock(PQLIBSZHASH pHash, const void *p);

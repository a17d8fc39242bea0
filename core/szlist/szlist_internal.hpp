// Internal steps of the string list.
#pragma once
#include <cstddef>

#include "qvel/szlist.h"

namespace qvel::szlist {

constexpr int kHeaderSize = static_cast<int>(offsetof(QLIBSZLIST, pszItem));
constexpr int kPointerSize = static_cast<int>(sizeof(char *));
constexpr int kMinSize = 512;

enum class Order { kNone, kBytes, kCaseless };

// The order a sort mode keeps: bit 0 byte order, else bit 4 caseless.
Order OrderOf(int fMode);

// A new empty list block of exactly nSize bytes with the given mode; null
// (ERR_OUT_OF_MEMORY) on failure.
PQLIBSZLIST NewBlock(long long nSize, LIST_SORT_OP fMode);

// A copy of the list in a new block of nSize bytes (large enough for its
// items); string bytes of removed items are not carried over. Null
// (ERR_OUT_OF_MEMORY) on failure; the list is untouched either way.
PQLIBSZLIST CopyInto(PQLIBSZLIST pList, long long nSize);

// Whether p points into the list's block.
bool InBlock(PQLIBSZLIST pList, const void *p);

// -1, 0 or 1 in the given order; -2 when a caseless comparison failed.
int Compare(Order order, const char *a, const char *b);

}  // namespace qvel::szlist

// Binary search of szString between indexes nLow and nHigh: the index of an
// equal item, or the bitwise complement of the insertion point.
int QLIBISzListBinarySearch(PQLIBSZLIST pList, int nHigh, int nLow, const char *szString, bool bCaseless);
// Drops the empty slots.
void QLIBISzListCompact(PQLIBSZLIST pList);
// Sorts the items by byte order or caseless; false (the list unchanged,
// ERR_OUT_OF_MEMORY or ERR_UNKNOWN recorded) when the caseless order could
// not be computed.
bool QLIBISzListSortItems(PQLIBSZLIST pList, bool bCaseless);

/*
 * Creates an empty unsorted list; sizes below kMinSize, negative ones included, become 512 bytes.
 */
#include <algorithm>

#include "szlist_internal.hpp"

extern "C" PQLIBSZLIST QLIBCSzListAlloc(int nSize) {
    return qvel::szlist::NewBlock(std::max(nSize, qvel::szlist::kMinSize), OP_UNSORTED);
}

/*
 * Allocates a hash with the default slot count, raising small space requests to the minimum.
 */
#include <algorithm>

#include "szhash_internal.hpp"

extern "C" PQLIBSZHASH QLIBCSzHashAlloc(int nSize) {
    return QLIBISzHashAllocator(kSzHashDefaultSlots, std::max(nSize, kSzHashMinSpace));
}

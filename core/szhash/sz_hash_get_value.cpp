/*
 * Returns a pointer into the hash's block, which a later set may replace or overwrite.
 */
#include "szhash_internal.hpp"

extern "C" const char *QLIBCSzHashGetValue(PQLIBSZHASH pHash, const char *szKey) {
    if (pHash == nullptr || szKey == nullptr) return nullptr;
    int i = QLIBISzHashFind(pHash, szKey);
    return i < 0 ? nullptr : pHash->pPairs[i].szVal;
}

#include "szhash_internal.hpp"

extern "C" const char *QLIBCSzHashRemoveKey(PQLIBSZHASH pHash, const char *szKey) {
    if (pHash == nullptr || szKey == nullptr) return nullptr;
    int i = QLIBISzHashFind(pHash, szKey);
    if (i < 0) return nullptr;
    // The value pointer stays: a null key with a value marks a removed slot.
    pHash->pPairs[i].szKey = nullptr;
    --pHash->nPair;
    return pHash->pPairs[i].szVal;
}

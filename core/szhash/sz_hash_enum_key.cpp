/*
 * Counts the live keys in slot order and pushes each onto the list if one is given; removed slots
 * are skipped.
 */
#include "szhash_internal.hpp"

extern "C" int QLIBCSzHashEnumKey(PQLIBSZHASH pHash, PQLIBSZLIST *ppList) {
    if (pHash == nullptr) return -1;
    if (pHash->nPair == 0) return 0;
    int count = 0;
    for (int i = 0; i < pHash->nHash; ++i) {
        const char *key = pHash->pPairs[i].szKey;
        if (key == nullptr) continue;
        if (ppList != nullptr && QLIBCSzListPush(ppList, key) < 0) return -1;
        ++count;
    }
    return count;
}

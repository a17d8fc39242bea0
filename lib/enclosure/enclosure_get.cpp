/*
 * Searches the list for an enclosure by unique id and returns a pointer to the list's own entry,
 * not a copy. Id 0 is refused, and nodes without an enclosure are skipped.
 */
#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureGet(ENCLOSURE_LIST *pList, ENCLOSURE_INFO **ppEnc, ENCLOSURE_UNIQUE_ID unique) {
    if (pList == nullptr || ppEnc == nullptr || unique == 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppEnc = nullptr;
    for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext) {
        if (node->pEnclosure != nullptr && node->pEnclosure->enclosureUnique == unique) {
            *ppEnc = node->pEnclosure;
            break;
        }
    }
    return 0;  // also when none has that id
}

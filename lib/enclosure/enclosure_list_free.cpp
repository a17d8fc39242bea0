/*
 * Frees a whole enclosure list together with its records; a null list does nothing.
 */
#include <cstdlib>

#include "qvel/enclosure.h"

extern "C" void QVELEnclosureListFree(ENCLOSURE_LIST *pList) {
    while (pList != nullptr) {
        // Read before the node is freed.
        ENCLOSURE_LIST *next = pList->pNext;
        QVELEnclosureInfoFree(pList->pEnclosure);
        std::free(pList);
        pList = next;
    }
}

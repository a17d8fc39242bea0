/*
 * Allocates one zeroed list node, with null pNext and pEnclosure, or returns -1;
 * QVELEnclosureListFree releases it.
 */
#include <cstdlib>

#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureListInit(ENCLOSURE_LIST **ppList) {
    if (ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppList = static_cast<ENCLOSURE_LIST *>(std::calloc(1, sizeof(ENCLOSURE_LIST)));
    if (*ppList == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}

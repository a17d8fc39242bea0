/*
 * Moves the list to a block of twice the size and frees the old one, which stays valid on failure.
 */
#include <cstdlib>

#include "qvel/error.h"
#include "szlist_internal.hpp"

extern "C" PQLIBSZLIST QLIBCSzListExpand(PQLIBSZLIST pList) {
    if (pList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    PQLIBSZLIST grown = qvel::szlist::CopyInto(pList, 2LL * pList->nSize);
    if (grown == nullptr) return nullptr;
    std::free(pList);
    return grown;
}

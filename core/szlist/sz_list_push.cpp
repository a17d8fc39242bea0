/*
 * Appends by inserting at index nItem; a sorted list places the string by its order instead.
 */
#include "qvel/error.h"
#include "qvel/szlist.h"

extern "C" int QLIBCSzListPush(PQLIBSZLIST *ppList, const char *szString) {
    if (ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return QLIBCSzListInsert(ppList, (*ppList)->nItem, szString);
}

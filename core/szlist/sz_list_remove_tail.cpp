/*
 * Removes the last item; an empty list yields index -1, which QLIBCSzListRemove rejects.
 */
#include "qvel/error.h"
#include "qvel/szlist.h"

extern "C" const char *QLIBCSzListRemoveTail(PQLIBSZLIST pList) {
    if (pList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    return QLIBCSzListRemove(pList, pList->nItem - 1);
}

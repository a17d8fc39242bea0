/*
 * Returns a pointer into the list's own block, so growing the list invalidates it.
 */
#include "qvel/error.h"
#include "qvel/szlist.h"

extern "C" const char *QLIBCSzListGet(PQLIBSZLIST pList, int nIndex) {
    if (pList == nullptr || nIndex < 0 || nIndex >= pList->nItem) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    return pList->pszItem[nIndex];
}

/*
 * Frees a phy list, reading each pNext before its node goes; null is accepted.
 */
#include <cstdlib>

#include "qvel/enclosure.h"

extern "C" void QVELSMPExpanderPhyListFree(SMP_PHY_INFO_LIST *pList) {
    while (pList != nullptr) {
        SMP_PHY_INFO_LIST *next = pList->pNext;
        free(pList);
        pList = next;
    }
}

/*
 * Releases the list's single block, strings included; null is accepted.
 */
#include <cstdlib>

#include "qvel/szlist.h"

extern "C" void QLIBCSzListFree(PQLIBSZLIST pList) { std::free(pList); }

/*
 * Splits through the shared Split, dropping the empty tokens between adjacent separators.
 */
#include "qvel/str.h"
#include "str_internal.hpp"

extern "C" int QLIBCStrTok(const char *szString, const char *szSep, PQLIBSZLIST *ppList) {
    return qvel::str::Split(szString, szSep, ppList, false);
}

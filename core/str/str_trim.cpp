/*
 * Trims the caller's character set, or whitespace when szSet is null, and leaves enclosing quotes
 * alone.
 */
#include "qvel/str.h"
#include "str_internal.hpp"

extern "C" int QLIBCStrTrim(char *szSrc, char *szDst, int cbDst, const char *szSet) {
    return qvel::str::Trim(szSrc, szDst, cbDst, szSet != nullptr ? szSet : " \t\n\r", false);
}

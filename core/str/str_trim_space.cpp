/*
 * Trims whitespace from both ends, then takes off one enclosing pair of double quotes.
 */
#include "qvel/str.h"
#include "str_internal.hpp"

extern "C" int QLIBCStrTrimSpace(char *szSrc, char *szDst, int cbDst) {
    return qvel::str::Trim(szSrc, szDst, cbDst, " \t\r\n", true);
}

/*
 * Repeats strsep until a token is not empty, writing terminators into the caller's string and
 * advancing *ppszString, which ends up null.
 */
#include <cstring>

#include "qvel/str.h"

extern "C" char *QLIBIStrSepNonEmpty(char **ppszString, const char *szSep) {
    if (ppszString == nullptr || *ppszString == nullptr || szSep == nullptr) return nullptr;
    char *tok;
    while ((tok = strsep(ppszString, szSep)) != nullptr) {
        if (*tok != '\0') return tok;
    }
    return nullptr;
}

/*
 * Splits a key=value line at its first equals sign and pushes the trimmed key, then the trimmed
 * value, working on a copy so that the line stays unchanged.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qvel/error.h"
#include "qvel/str.h"

extern "C" int QLIBCStrSepPair(const char *szLine, PQLIBSZLIST *ppList) {
    if (szLine == nullptr || ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    std::unique_ptr<char, decltype(&std::free)> copy(strdup(szLine), &std::free);
    if (!copy) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    char *key = copy.get();
    char *eq = std::strchr(key, '=');
    if (eq == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *eq = '\0';
    char *value = eq + 1;
    if (QLIBCStrTrimSpace(key, nullptr, 0) <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (QLIBCSzListPush(ppList, key) < 0) return -1;
    // The result is ignored because a value may be empty, unlike a key: "a=" pushes an empty
    // string, and "a=b=c" pushes "b=c".
    QLIBCStrTrimSpace(value, nullptr, 0);
    if (QLIBCSzListPush(ppList, value) < 0) return -1;
    return 0;
}

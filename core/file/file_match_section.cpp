/*
 * Decides whether a line is the header of the named section: 1 for yes, 0 for no, -1 for null
 * arguments.
 */
#include <cstring>

#include "qvel/error.h"
#include "qvel/file.h"

extern "C" int QLIBCFileMatchSection(const char *szLine, int cbLine, const char *szSection) {
    if (szLine == nullptr || szSection == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // "[" + exactly the name + "]" + white space only.
    size_t nameLen = std::strlen(szSection);
    // The name "net" needs at least 5 bytes; this keeps the reads below within the line.
    if (cbLine < 0 || static_cast<size_t>(cbLine) < nameLen + 2) return 0;
    if (szLine[0] != '[' || std::memcmp(szLine + 1, szSection, nameLen) != 0 || szLine[nameLen + 1] != ']') return 0;
    for (size_t i = nameLen + 2; i < static_cast<size_t>(cbLine); ++i) {
        char c = szLine[i];
        // The range from tab to carriage return takes in the line feed too.
        if (c != ' ' && (c < '\t' || c > '\r')) return 0;
    }
    return 1;
}

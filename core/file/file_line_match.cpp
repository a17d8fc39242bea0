/*
 * Tests one line against a pattern at its head, at its tail or anywhere in it. Comment lines never
 * match. For a caseless match both texts are first turned to upper case, and a conversion that
 * fails counts as no match.
 */
#include <cstring>
#include <new>
#include <string>

#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/str.h"

namespace {
// The UTF-8 upper-case form; false when the conversion failed.
bool Upper(const char *src, std::string &out) {
    // The first call, without a buffer, only measures; the second converts.
    int n = QLIBCUnicodeUTF8StrUpper(src, nullptr, 0);
    if (n < 0) return false;
    // One byte more than the length, for the terminating zero that resize drops again below.
    out.assign(static_cast<size_t>(n) + 1, '\0');
    if (QLIBCUnicodeUTF8StrUpper(src, out.data(), n + 1) != n) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}
}  // namespace

extern "C" BOOL QLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags) {
    if (szLine == nullptr || szPattern == nullptr || flags < 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return FALSE;
    }
    if (szLine[0] == ';' || szLine[0] == '#') return FALSE;
    try {
        std::string line, pattern;
        if (flags & QLIBC_MATCH_CASELESS) {
            if (!Upper(szLine, line) || !Upper(szPattern, pattern)) return FALSE;
        } else {
            line = szLine;
            pattern = szPattern;
        }
        // Head is tested before tail, so it wins when both flags are set.
        if (flags & QLIBC_MATCH_HEAD) return line.compare(0, pattern.size(), pattern) == 0 ? TRUE : FALSE;
        if (flags & QLIBC_MATCH_TAIL) {
            // The line ends at its last line feed.
            size_t end = line.rfind('\n');
            if (end == std::string::npos) end = line.size();
            // "key=1\n" ends at 5, so the pattern "=1" is compared at 3. The size test comes
            // first, or the subtraction would wrap round.
            return end >= pattern.size() && line.compare(end - pattern.size(), pattern.size(), pattern) == 0
                       ? TRUE
                       : FALSE;
        }
        return line.find(pattern) != std::string::npos ? TRUE : FALSE;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return FALSE;
    }
}

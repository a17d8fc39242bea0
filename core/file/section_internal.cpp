/*
 * Recognises "[name]" header lines, extracts their names, and writes a section as a header
 * followed by its pairs. The yes/no test and the name lookup both go through
 * QLIBISectionHeaderParse, so they agree on what a header is.
 */
#include "section_internal.hpp"

#include <cerrno>

#include "file_internal.hpp"
#include "qvel/error.h"
#include "qvel/file.h"

namespace {
// The white space of header lines: space, \t, \n, \v, \f, \r.
bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

int QLIBISectionHeaderParse(const char *szLine, int cbLine, int *pnStart, int *pnLen) {
    if (szLine == nullptr || cbLine < 1 || szLine[0] != '[') return 0;
    // For "[ab] \n" with cbLine 6, last moves from 5 back to 3, giving start 1 and length 2. "[]"
    // is a header with an empty name, while a lone "[" ends at last 0 and is refused.
    int last = cbLine - 1;
    while (last > 0 && IsWhite(szLine[last])) --last;
    if (last == 0 || szLine[last] != ']') return 0;
    if (pnStart != nullptr) *pnStart = 1;
    if (pnLen != nullptr) *pnLen = last - 1;
    return 1;
}

int QLIBIIsSectionHeader(const char *szLine, int cbLine) {
    return QLIBISectionHeaderParse(szLine, cbLine, nullptr, nullptr);
}

int QLIBISectionNameGet(const char *szLine, int cbLine, char *szBuf, int cbBuf) {
    int start = 0, len = 0;
    // A length equal to cbBuf is refused too, since the terminator needs one byte: a 7-character
    // name needs a buffer of 8.
    if (szBuf == nullptr || QLIBISectionHeaderParse(szLine, cbLine, &start, &len) != 1 || len >= cbBuf) return 0;
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%.*s", len, szLine + start);
    return 1;
}

int QLIBISzHash2File(FILE *fp, const char *szSection, PQLIBSZHASH pHash, const char *szFormat) {
    if (fp == nullptr || !QLIBCFileCheckFormat(szFormat)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char *format = szFormat != nullptr ? szFormat : qvel::file::kDefaultFormat;
    if (szSection != nullptr && std::fprintf(fp, "[%s]\n", szSection) < 0) {
        // errno is saved around QLIBC_ERR so that the caller sees the write's own error.
        int e = errno;
        QLIBC_ERR(ERR_WRITE_FAILED);
        errno = e;
        return -1;
    }
    if (pHash == nullptr) return 0;
    for (int i = 0; i < pHash->nHash; ++i) {
        const QLIBSZPAIR &slot = pHash->pPairs[i];
        // The walk covers the whole slot array, where a null key marks an unused slot.
        if (slot.szKey == nullptr) continue;
        if (!qvel::file::WriteFormatted(fp, format, slot.szKey, slot.szVal)) {
            int e = errno;
            QLIBC_ERR(ERR_WRITE_FAILED);
            errno = e;
            return -1;
        }
    }
    return 0;
}

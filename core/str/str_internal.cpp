/*
 * Turns UTF-8 into upper-cased UTF-16, orders such text through an ICU collator, and does the
 * trimming and splitting for the public string calls. CaseOrder runs both texts through
 * UpperUtf16, which chains ToUtf16 and UpperOf, and passes the results to Collate. Conversion
 * failures come back as a Fold with the last error recorded, so a caller can tell malformed text
 * from a lack of memory. Trim and Split work on plain bytes and need no ICU.
 */
#include "str_internal.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unicode/ustring.h>

#include "qvel/error.h"
#include "qvel/str.h"

namespace qvel::str {

Fold ToUtf16(const char *sz, size_t len, std::u16string &out) {
    // Buffer of 2 x (bytes + 1) - 1 code units: UTF-16 never needs more
    // units than UTF-8 has bytes.
    if (len > (INT32_MAX - 1) / 2) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return Fold::kNoMemory;
    }
    try {
        // A length of 3 gives 7 units and an empty text still gets 1. The largest length let
        // through above gives exactly INT32_MAX, so the casts to int32_t below lose nothing.
        out.resize(2 * (len + 1) - 1);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return Fold::kNoMemory;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, sz, static_cast<int32_t>(len), &err);
    if (U_FAILURE(err) || n < 0 || static_cast<size_t>(n) > out.size()) {
        QLIBC_ERR(ERR_UNKNOWN);
        // Malformed input is kept apart from other failures because CaseOrder still gives such
        // text a place, while kFailed ends its comparison.
        return err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND ? Fold::kInvalid : Fold::kFailed;
    }
    out.resize(static_cast<size_t>(n));
    return Fold::kOk;
}

Fold UpperOf(const char16_t *src, int len, std::u16string &out) {
    // Full case mapping may grow the text; start with 2 x length + 1 units
    // and retry once with the size ICU reports.
    try {
        if (len > (INT32_MAX - 1) / 2) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            return Fold::kNoMemory;
        }
        out.resize(2 * static_cast<size_t>(len) + 1);
        // Two U+0390 characters upper-case to three units each: the first round offers 5 units,
        // ICU reports 6, and the second round has 7.
        for (int round = 0; round < 2; ++round) {
            UErrorCode err = U_ZERO_ERROR;
            int32_t n = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), src, len, "", &err);
            if (U_SUCCESS(err) && n >= 0 && static_cast<size_t>(n) <= out.size()) {
                out.resize(static_cast<size_t>(n));
                return Fold::kOk;
            }
            // Only an overflow is worth a second round. INT32_MAX is refused because one more unit
            // would no longer fit ICU's int32_t capacity.
            if (err != U_BUFFER_OVERFLOW_ERROR || n < 0 || n == INT32_MAX) break;
            out.resize(static_cast<size_t>(n) + 1);
        }
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return Fold::kNoMemory;
    }
    QLIBC_ERR(ERR_UNKNOWN);
    return Fold::kFailed;
}

Fold UpperUtf16(const char *sz, std::u16string &out) {
    std::u16string wide;
    Fold f = ToUtf16(sz, std::strlen(sz), wide);
    if (f != Fold::kOk) return f;
    return UpperOf(wide.data(), static_cast<int>(wide.size()), out);
}

int Collate(UCollator *coll, const std::u16string &a, const std::u16string &b) {
    UCollationResult r = ucol_strcoll(coll, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                      static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

bool AppendSortKey(UCollator *coll, const std::u16string &text, std::string &out) {
    try {
        size_t base = out.size();
        // A first guess, 26 bytes for 5 units. ucol_getSortKey returns the full size even when the
        // key does not fit, so the second round can use the exact size.
        size_t room = 2 * text.size() + 16;
        for (int round = 0; round < 2; ++round) {
            if (room > INT32_MAX) break;
            out.resize(base + room);
            auto *dst = reinterpret_cast<uint8_t *>(out.data() + base);
            int32_t n = ucol_getSortKey(coll, text.data(), static_cast<int32_t>(text.size()), dst,
                                        static_cast<int32_t>(room));
            if (n <= 0) break;
            if (static_cast<size_t>(n) <= room) {
                // n counts the key's terminating zero.
                out.resize(base + static_cast<size_t>(n));
                return true;
            }
            room = static_cast<size_t>(n);
        }
        // No key was made: cut off the unfilled room, so that out holds just what it held on
        // entry.
        out.resize(base);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return false;
    }
    QLIBC_ERR(ERR_UNKNOWN);
    return false;
}

int Trim(char *szSrc, char *szDst, int cbDst, const char *szSet, bool bQuotes) {
    if (szSrc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    size_t srcLen = std::strlen(szSrc);
    // The same pointer means trimming in place, where cbDst is not looked at.
    if (szDst == szSrc) szDst = nullptr;
    // A destination inside the source after its first byte would be
    // overwritten while it is read.
    if (szDst != nullptr && szDst > szSrc && szDst <= szSrc + srcLen) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (szDst != nullptr && cbDst <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (srcLen > INT_MAX) {
        QLIBC_ERR(ERR_STRING_TOO_LONG);
        return -1;
    }
    // strchr also finds the terminator of szSet, so without the first test a zero byte would count
    // as a member and the forward scan would run past the end of the string.
    auto inSet = [szSet](char c) { return c != '\0' && std::strchr(szSet, c) != nullptr; };
    const char *first = szSrc;
    while (inSet(*first)) ++first;
    const char *last = szSrc + srcLen;  // one past the last kept character
    if (*first != '\0') {
        while (last > first && inSet(last[-1])) --last;
        // The length test keeps a lone quote from serving as both ends. Blanks inside the quotes
        // stay, since the ends are not trimmed again: a quoted " a " gives 3 characters.
        if (bQuotes && last - first >= 2 && *first == '"' && last[-1] == '"') {
            ++first;
            --last;
        }
    } else {
        last = first;
    }
    size_t len = static_cast<size_t>(last - first);
    char *out = szDst != nullptr ? szDst : szSrc;
    // The terminator needs a byte too: 4 kept characters fit a cbDst of 5 but not of 4.
    if (szDst != nullptr && len >= static_cast<size_t>(cbDst)) {
        szDst[0] = '\0';
        QLIBC_ERR(ERR_SIZE_TOO_SMALL);
        return -1;
    }
    // The ranges overlap when trimming in place, and may when the destination starts before the
    // source, so memcpy would not do.
    std::memmove(out, first, len);
    out[len] = '\0';
    return static_cast<int>(len);
}

int Split(const char *szString, const char *szSep, PQLIBSZLIST *ppList, bool bKeepEmpty) {
    if (szString == nullptr || szSep == nullptr || ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Copies: the caller's string is kept, and string and separators may
    // even be items of the list that grows below.
    char *copy = strdup(szString);
    char *sep = strdup(szSep);
    if (copy == nullptr || sep == nullptr) {
        std::free(copy);
        std::free(sep);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int count = 0;
    char *rest = copy;
    char *tok;
    // Each separator character ends a token. With a comma, "a,,b" gives three items when empty
    // ones are kept and two otherwise; an empty string gives one or none.
    while ((tok = strsep(&rest, sep)) != nullptr) {
        if (!bKeepEmpty && *tok == '\0') continue;
        if (QLIBCSzListPush(ppList, tok) < 0) {
            // Items pushed before the failure are not taken back here; only the count is replaced
            // by -1.
            count = -1;
            break;
        }
        ++count;
    }
    std::free(copy);
    std::free(sep);
    return count;
}

int CaseOrder(const char *a, const char *b) {
    UCollator *coll = QLIBCUnicodeOpenCollator();
    if (coll == nullptr) return -2;
    // Taken after the collator is open, so that Restore undoes only what the conversions recorded.
    const LastErrorKeeper kept;
    std::u16string ua, ub;
    Fold fa = UpperUtf16(a, ua);
    if (fa == Fold::kNoMemory || fa == Fold::kFailed) return -2;
    Fold fb = UpperUtf16(b, ub);
    if (fb == Fold::kNoMemory || fb == Fold::kFailed) return -2;
    bool ia = fa == Fold::kInvalid, ib = fb == Fold::kInvalid;
    if (ia || ib) {
        kept.Restore();
        if (ia != ib) return ia ? -1 : 1;
        // strcmp promises just a sign, and a raw -2 would read as a failed comparison, so the
        // result is narrowed to -1, 0 or 1.
        int c = std::strcmp(a, b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return Collate(coll, ua, ub);
}

}  // namespace qvel::str

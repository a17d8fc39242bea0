/*
 * Upper-cases zero-terminated UTF-16 text into a heap buffer, which it enlarges once if the result
 * does not fit. The first ICU call also measures the result, and the second runs only on the
 * enlarged buffer.
 */
#include <climits>
#include <cstdlib>

#include <unicode/ustring.h>

#include "qvel/error.h"
#include "qvel/str.h"

extern "C" int QLIBCUnicodeUTF16StrUpper(const UChar *pSrc, UChar **ppDst, int nCapacity) {
    if (pSrc == nullptr || ppDst == nullptr || *ppDst == nullptr || nCapacity < 1) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int32_t srcLen = u_strlen(pSrc);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strToUpper(*ppDst, nCapacity, pSrc, srcLen, "", &err);
    // An exactly filled buffer is not terminated: treat it as too small, so
    // the caller always gets a terminated result.
    if (U_SUCCESS(err) && err != U_STRING_NOT_TERMINATED_WARNING && n < nCapacity) return n;
    bool tooSmall = err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING;
    if (!tooSmall || n < nCapacity || n == INT32_MAX) {
        QLIBC_ERR(ERR_UNKNOWN);
        return -1;
    }
    // *ppDst must be memory that realloc accepts. If this fails the old buffer is still the
    // caller's; if it succeeds the old address is dead. With a capacity of 4, "abcd" reports 4
    // units and the buffer grows to 5.
    auto *grown = static_cast<UChar *>(std::realloc(*ppDst, (static_cast<size_t>(n) + 1) * sizeof(UChar)));
    if (grown == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    *ppDst = grown;
    int32_t cap = n + 1;
    err = U_ZERO_ERROR;
    n = u_strToUpper(grown, cap, pSrc, srcLen, "", &err);
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || n >= cap) {
        QLIBC_ERR(ERR_UNKNOWN);
        return -1;
    }
    return n;
}

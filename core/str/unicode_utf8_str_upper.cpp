/*
 * Upper-cases UTF-8 by way of UTF-16 and copies the result out only if it fits together with its
 * terminator. The return value is the full length in bytes, so a cbDst of 0 merely measures.
 */
#include <climits>
#include <cstring>
#include <string>

#include <unicode/ustring.h>

#include "qvel/error.h"
#include "qvel/str.h"
#include "str_internal.hpp"

extern "C" int QLIBCUnicodeUTF8StrUpper(const char *szSrc, char *szDst, int cbDst) {
    if (szSrc == nullptr || cbDst < 0 || (cbDst > 0 && szDst == nullptr)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (*szSrc == '\0') {
        if (cbDst > 0) szDst[0] = '\0';
        return 0;
    }
    try {
        std::u16string upper;
        if (qvel::str::UpperUtf16(szSrc, upper) != qvel::str::Fold::kOk) return -1;
        // Back to UTF-8: at most three bytes per UTF-16 unit.
        if (upper.size() > (INT32_MAX - 1) / 6) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        // Twice the bound of three bytes per unit, plus a terminator; the limit above keeps this
        // sum within int32_t.
        std::string out(6 * upper.size() + 1, '\0');
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = 0;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, upper.data(),
                    static_cast<int32_t>(upper.size()), &err);
        if (U_FAILURE(err) || n < 0 || static_cast<size_t>(n) > out.size()) {
            QLIBC_ERR(ERR_UNKNOWN);
            return -1;
        }
        if (cbDst == 0) return n;
        // "abc" needs a cbDst of 4. With 3 the caller gets an empty string and the return value 3.
        if (n < cbDst) {
            std::memcpy(szDst, out.data(), static_cast<size_t>(n));
            szDst[n] = '\0';
        } else {
            // Too small: the caller sees a result not below its size.
            szDst[0] = '\0';
        }
        return n;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

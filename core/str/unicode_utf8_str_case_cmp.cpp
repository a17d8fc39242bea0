/*
 * Compares two UTF-8 strings regardless of case by upper-casing both and collating the results to
 * -1, 0 or 1. Unlike CaseOrder, it answers text that is not UTF-8 with -2.
 */
#include <string>

#include "qvel/error.h"
#include "qvel/str.h"
#include "str_internal.hpp"

extern "C" int QLIBCUnicodeUTF8StrCaseCmp(const char *szA, const char *szB) {
    if (szA == nullptr || szB == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -2;
    }
    UCollator *coll = QLIBCUnicodeOpenCollator();
    if (coll == nullptr) return -2;
    try {
        std::u16string ua, ub;
        if (qvel::str::UpperUtf16(szA, ua) != qvel::str::Fold::kOk) return -2;
        if (qvel::str::UpperUtf16(szB, ub) != qvel::str::Fold::kOk) return -2;
        return qvel::str::Collate(coll, ua, ub);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -2;
    }
}

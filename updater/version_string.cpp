// UPDTCompareVersionString: dotted versions, with alpha < beta < rc words.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "updater/analysis.h"

namespace {
// Orders two dotted version strings by comparing them one component at a time, left to right,
// until a pair differs or both run out. ComponentValue turns each component into a number, with
// the pre-release words below zero so that they sort before 0.
long ComponentValue(std::string_view c) {
    long v = 0;
    for (char ch : c) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) break;
        // Stops at LONG_MAX instead of overflowing on a long run of digits.
        v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (ch - '0');
    }
    // Leading digits win, so "10b" is 10; "0" and unknown words end as 0.
    if (v != 0) return v;
    auto is = [&](const char *word) {
        return c.size() == std::strlen(word) && ::strncasecmp(c.data(), word, c.size()) == 0;
    };
    if (is("alpha")) return -30;
    if (is("beta")) return -20;
    if (is("rc")) return -10;
    return 0;
}
}  // namespace

extern "C" int UPDTCompareVersionString(const char *szA, const char *szB) {
    if (szA == nullptr || szB == nullptr) return 0;
    if (szA[0] == '\0' && szB[0] != '\0') return -1;
    if (szA[0] != '\0' && szB[0] == '\0') return 1;
    char a[32], b[32];
    std::snprintf(a, sizeof(a), "%s", szA);
    std::snprintf(b, sizeof(b), "%s", szB);
    std::string_view ra(a), rb(b);
    for (;;) {
        size_t da = ra.find('.'), db = rb.find('.');
        long va = ComponentValue(ra.substr(0, da)), vb = ComponentValue(rb.substr(0, db));
        if (va > vb) return 1;
        if (va < vb) return -1;
        const bool aLeft = da != std::string_view::npos && da + 1 < ra.size();
        const bool bLeft = db != std::string_view::npos && db + 1 < rb.size();
        if (!aLeft && !bLeft) return 0;
        // "1.2" against "1.2.0" gets here after two equal pairs and returns -1: the shorter string
        // sorts first.
        if (da == std::string_view::npos) return -1;
        if (db == std::string_view::npos) return 1;
        // A string that ended in '.' goes on with one empty component.
        ra.remove_prefix(da + 1);
        rb.remove_prefix(db + 1);
    }
}

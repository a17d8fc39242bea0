/*
 * Reads a SAS address from the first line of a file, strips the line end, checks the form strictly
 * and converts it. The output is written only on success; otherwise the result is -1.
 */
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "sysfs_internal.hpp"

namespace {
// "0x" and 1 to 16 hex digits, nothing else: the form of a sysfs SAS address.
bool ParseAddress(const char *text, unsigned long long *out) {
    // An empty text stops at the first test, before text[1] is read.
    if (text[0] != '0' || text[1] != 'x') return false;
    const char *digits = text + 2;
    size_t n = std::strlen(digits);
    // 16 hex digits fill 64 bits, so a longer number could not fit.
    if (n == 0 || n > 16) return false;
    // strtoull alone would accept a sign, leading blanks or a second prefix, as in "0x-5".
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(digits, &end, 16);
    if (errno != 0 || end != digits + n) return false;
    *out = v;
    return true;
}
}  // namespace

extern "C" int QVELEnclosureSASAddressGet(const char *szPath, unsigned long long *pAddress) {
    if (szPath == nullptr || pAddress == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    qvel::UniqueFile f(std::fopen(szPath, "r"));
    if (!f) {
        QLOG_ERR("Open %s failed. ", szPath);
        return -1;
    }
    qvel::enclosure::Line line(f.get());
    char *text = line.get();
    if (text != nullptr) {
        // A line end left in place would fail the digit check.
        size_t len = std::strlen(text);
        while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = '\0';
    }
    // a missing, short or garbled line holds no address
    if (text == nullptr || !ParseAddress(text, pAddress)) {
        QLOG_ERR("%s have no address. ", szPath);
        return -1;
    }
    return 0;
}

/*
 * Reads the first line of a file into the caller's buffer and strips trailing blanks and line
 * ends.
 */
#include <climits>
#include <cstdio>
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "sysfs_internal.hpp"

extern "C" int QVELEnclosureFileContentGet(const char *szPath, char *szBuf, unsigned int cbBuf) {
    if (szPath == nullptr || szBuf == nullptr || cbBuf == 0) return -1;
    qvel::UniqueFile f(std::fopen(szPath, "r"));
    if (!f) {
        QLOG_ERR("Unable to retrieve file %s", szPath);
        return -1;
    }
    // fgets takes an int, so a larger unsigned size has to be capped or it could turn negative.
    int size = cbBuf > INT_MAX ? INT_MAX : static_cast<int>(cbBuf);
    if (std::fgets(szBuf, size, f.get()) == nullptr) {
        // An empty file fails with an empty string, whereas a blank line succeeds with one.
        szBuf[0] = '\0';
        return -1;
    }
    size_t len = std::strlen(szBuf);
    while (len > 0 && (szBuf[len - 1] == '\n' || szBuf[len - 1] == '\r' || szBuf[len - 1] == ' ' ||
                       szBuf[len - 1] == '\t'))
        szBuf[--len] = '\0';
    return 0;
}

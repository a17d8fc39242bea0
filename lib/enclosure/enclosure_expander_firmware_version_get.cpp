/*
 * Reads an expander's product_rev attribute and parses it as a hexadecimal firmware version.
 */
#include <cstdio>
#include <cstdlib>

#include "qvel/enclosure.h"
#include "qvel/error.h"

extern "C" int QVELEnclosureExpanderFirmwareVersionGet(const char *szExpanderName, unsigned long *pVersion) {
    if (szExpanderName == nullptr || pVersion == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char path[4096];
    const int n = snprintf(path, sizeof(path), "%s%s/%s", QVEL_SYSFS_SAS_EXPANDER, szExpanderName, "product_rev");
    if (n < 0 || n >= static_cast<int>(sizeof(path))) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Room for seven characters; longer text is cut before parsing. Digits are read in base 16, so
    // "0015" gives 21, and text without hex digits gives 0 with success.
    char text[8] = {};
    if (QVELEnclosureFileContentGet(path, text, sizeof(text)) < 0) return -1;
    *pVersion = strtoul(text, nullptr, 16);
    return 0;
}

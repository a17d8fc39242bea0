/*
 * Builds an expander's model name by joining its vendor and product attributes from sysfs with a
 * dash. Both must be readable, or the caller's buffer is left untouched.
 */
#include <cstdio>

#include "qvel/enclosure.h"

namespace {
// The first line of one attribute of the expander's class entry.
int ReadAttr(const char *name, const char *attr, char *buf, unsigned int size) {
    char path[4096];
    int n = std::snprintf(path, sizeof path, "%s%s/%s", QVEL_SYSFS_SAS_EXPANDER, name, attr);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return -1;
    return QVELEnclosureFileContentGet(path, buf, size);
}
}  // namespace

extern "C" int QVELEnclosureExpanderModelGet(const char *szExpanderName, char *szBuf, int cbBuf) {
    if (szBuf == nullptr || cbBuf <= 0 || szExpanderName == nullptr) return -1;
    char vendor[256];
    char product[256];
    if (ReadAttr(szExpanderName, "vendor_id", vendor, sizeof vendor) != 0) return -1;
    if (ReadAttr(szExpanderName, "product_id", product, sizeof product) != 0) return -1;
    // Vendor "AB" and product "C1" give "AB-C1". A name longer than the buffer is cut and still
    // counts as success.
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s-%s", vendor, product);
    return 0;
}

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureUpperLayerDeviceNameGet(const char *szExpanderName, char *szBuf, int cbBuf) {
    if (szExpanderName == nullptr || szBuf == nullptr || cbBuf <= 0) {
        QLOG_ERR("Bad paramter");
        return -1;
    }
    // four levels above the class entry: the device the expander hangs off
    char path[4096];
    // A cut path would climb from some other entry.
    const int n = std::snprintf(path, sizeof path, QVEL_SYSFS_SAS_EXPANDER "%s/../../../../", szExpanderName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        QLOG_ERR("Bad paramter");
        return -1;
    }
    char *real = ::realpath(path, nullptr);
    if (real == nullptr) {
        QLOG_ERR("Failed to get real path of %s", path);
        return -1;
    }
    const char *slash = std::strrchr(real, '/');
    if (slash == nullptr) {
        QLOG_ERR("Invalid real path format of %s", real);
        std::free(real);
        return -1;
    }
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", slash + 1);
    std::free(real);
    return 0;
}

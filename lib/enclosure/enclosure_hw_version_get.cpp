#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

// The server model: the first line of the hardware version, cut at "-j".
extern "C" int QVELEnclosureHwVersionGet(char *szBuf, int cbBuf) {
    if (szBuf == nullptr || cbBuf <= 0) return -1;
    const char *path = "/proc/sys/kernel/qvel_hw_version";
    std::memset(szBuf, 0, static_cast<std::size_t>(cbBuf));
    if (QVELEnclosureFileContentGet(path, szBuf, static_cast<unsigned int>(cbBuf)) != 0) {
        QLOG_ERR("Fail to get model name from %s.", path);
        return -1;
    }
    if (char *cut = std::strstr(szBuf, "-j")) *cut = '\0';
    return 0;
}

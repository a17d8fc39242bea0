#include <cstring>
#include <string_view>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "volume_internal.hpp"

namespace {
struct PrefixKind {
    std::string_view prefix;
    int kind;
};
// Longer prefixes first: "/volume" is a prefix of all of them.
constexpr PrefixKind kPrefixes[] = {
    {"/volumeX", QVEL_VOLUME_PATH_X},         {"/volumeUSB", QVEL_VOLUME_PATH_USB},
    {"/volumeSATA", QVEL_VOLUME_PATH_SATA},   {"/volumeGluster", QVEL_VOLUME_PATH_GLUSTER},
    {"/volume", QVEL_VOLUME_PATH_INTERNAL},
};
}  // namespace

extern "C" int QVELVolumePathParse(const char *szPath, PVOLUME_PATH_INFO pInfo) {
    if (szPath == nullptr || pInfo == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const std::string_view path(szPath);
    for (const PrefixKind &p : kPrefixes) {
        if (!path.starts_with(p.prefix)) continue;
        size_t pos = p.prefix.size();
        int number = 0;
        bool digits = qvel::volume::ReadNumber(szPath, pos, number);
        if (!digits) pos = p.prefix.size();
        // Internal and X volumes are named by their number alone.
        bool strict = p.kind == QVEL_VOLUME_PATH_INTERNAL || p.kind == QVEL_VOLUME_PATH_X;
        if (strict && szPath[pos] != '\0' && szPath[pos] != '/') break;
        if (!digits && szPath[pos] >= '0' && szPath[pos] <= '9') break;  // a number too large for an int
        pInfo->volNum = number;
        pInfo->pathKind = p.kind;
        return 1;
    }
    QLOG(LOG_DEBUG, "NOT supported volume path: %s", szPath);
    return 0;
}

/*
 * Looks up one key in the cluster configuration. The buffer is cleared first, so a missing file
 * gives 0 and an empty string, not old contents.
 */
#include <cstring>

#include "qvel/cfs.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

extern "C" int QVELGlusterConfGetKeyValue(const char *szKey, char *szBuf, int cbBuf) {
    if (szKey == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    if (szBuf != nullptr && cbBuf > 0) std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    // A node without the package simply has no role.
    if (!QLIBCFileExist(QVEL_GLUSTER_CONF_PATH)) return 0;
    return QLIBCFileGetKeyValue(QVEL_GLUSTER_CONF_PATH, szKey, szBuf, cbBuf, 0);
}

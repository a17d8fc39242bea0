/*
 * Gives the bytes available to unprivileged users on the file system holding a path, or 0 on
 * failure.
 */
#include <sys/vfs.h>
#include <syslog.h>

#include "qvel/fs.h"

extern "C" unsigned long long QVELFSGetFSAvailSize(const char *szPath) {
    if (szPath == nullptr) {
        syslog(LOG_ERR, "%s(%d)bad parameter", __func__, __LINE__);
        return 0;
    }
    struct statfs st;
    if (statfs(szPath, &st) != 0) return 0;
    return static_cast<unsigned long long>(st.f_bsize) * st.f_bavail;
}

// Steps 1 and 2 of the full upgrade: keep the start directory, enter the patch.
#include "patch_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "qvel/support/log.hpp"
#include "updater/updater.h"

namespace updt {
std::string DerivePatchDir(std::string_view programPath, std::string_view volumePath) {
    std::string_view path = programPath.substr(0, UPDT_PATCH_DIR_SIZE - 1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(volumePath) + "/upd@te";
    return std::string(path.substr(0, slash));
}
}  // namespace updt

extern "C" int UPDTOpenStartDir(UPDT_RUN_STATE *run) {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        QLOG_ERR("fail to open current directory. errno=%d, %s", err, strerror(err));
        return UPDT_EXIT_OPEN_CWD;
    }
    if (run->startDirFd >= 0) close(run->startDirFd);
    run->startDirFd = fd;
    return 0;
}

extern "C" int UPDTEnterPatchDir(UPDT_RUN_STATE *run) {
    try {
        std::string dir = updt::DerivePatchDir(run->programPath ? run->programPath : "", gszVolumePath);
        if (chdir(dir.c_str()) != 0) {
            int err = errno;
            QLOG_ERR("fail to chdir, errno = %d, %s", err, strerror(err));
            return UPDT_EXIT_CHDIR;
        }
    } catch (...) {
        QLOG_ERR("fail to chdir, errno = %d, %s", ENOMEM, strerror(ENOMEM));
        return UPDT_EXIT_CHDIR;
    }
    // Later steps hand the patch directory to children that start in "/",
    // so it must be absolute; a directory too deep for it cannot be used.
    if (getcwd(gszPatchDir, sizeof gszPatchDir) == nullptr) {
        int err = errno;
        gszPatchDir[0] = '\0';
        QLOG_ERR("fail to chdir, errno = %d, %s", err, strerror(err));
        return UPDT_EXIT_CHDIR;
    }
    return 0;
}

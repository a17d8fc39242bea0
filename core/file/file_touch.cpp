#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

extern "C" int QLIBCFileTouch(const char *szPath) {
    if (szPath == nullptr) {
        QLOG_ERR("Bad parameters");
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (QLIBCFileExist(szPath)) return 0;
    // No O_TRUNC: a file that appears between the test and the open stays as
    // it is. O_NONBLOCK: a FIFO at the path fails instead of hanging.
    int fd = ::open(szPath, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        QLOG_ERR("file exist: %s, errno=%s", szPath, std::strerror(errno));
        return -1;
    }
    ::close(fd);
    return 0;
}

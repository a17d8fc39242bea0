#include <sys/stat.h>

#include <cerrno>

#include "qvel/enclosure.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureRunQvelsasFolderCreate(void) {
    if (QLIBCFileCheckDir(QVEL_RUN_QVELSAS_FOLDER)) return 0;
    if (::mkdir(QVEL_RUN_QVELSAS_FOLDER, 0755) == 0) return 0;
    // EEXIST is fine only when what is there is a directory (made meanwhile
    // by another process); a file in the way would fail the copies later.
    const int err = errno;
    if (err == EEXIST && QLIBCFileCheckDir(QVEL_RUN_QVELSAS_FOLDER)) return 0;
    errno = err;
    QLOG_ERR("Fail to mkdir %s. err=%m", QVEL_RUN_QVELSAS_FOLDER);
    return -1;
}

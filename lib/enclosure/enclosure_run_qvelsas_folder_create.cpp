/*
 * Makes sure the run folder exists; EEXIST counts as success because another process may create it
 * after the check.
 */
#include <sys/stat.h>

#include <cerrno>

#include "qvel/enclosure.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureRunQvelsasFolderCreate(void) {
    if (QLIBCFileCheckDir(QVEL_RUN_QVELSAS_FOLDER)) return 0;
    if (::mkdir(QVEL_RUN_QVELSAS_FOLDER, 0755) == 0 || errno == EEXIST) return 0;
    QLOG_ERR("Fail to mkdir %s. err=%m", QVEL_RUN_QVELSAS_FOLDER);
    return -1;
}

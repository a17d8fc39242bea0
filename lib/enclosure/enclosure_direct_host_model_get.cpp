/*
 * Builds the sysfs path of one SCSI host's board_name attribute, reads it and copies the text to
 * the caller, cut to fit the buffer. A bad argument or a failed read gives -1.
 */
#include <cstdio>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureHostControllerModelGet(const char *szHostName, char *szBuf, int cbBuf) {
    if (szBuf == nullptr || cbBuf <= 0 || szHostName == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s%s/%s", QVEL_SYSFS_SCSI_HOST, szHostName, "board_name");
    char board[256];
    if (QVELEnclosureFileContentGet(path, board, sizeof board) != 0) {
        QLOG_ERR("Fail to read from %s", path);
        return -1;
    }
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", board);
    return 0;
}

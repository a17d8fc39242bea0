// cksum of one file: its checksum and size words.
#include <cstdio>

#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "updater/mtd.h"

// Takes the first two words that cksum prints. Both buffers must hold 16 bytes. A word that cannot
// be read leaves its buffer untouched with a result of 0, so callers should clear the buffers
// first.
extern "C" int UPDTGetFileChecksum(const char *path, char *szChecksum, char *szSize) {
    if (path == nullptr || szChecksum == nullptr || szSize == nullptr) return -1;
    FILE *pipe = nullptr;
    try {
        std::string cmd = qvel::ShellFormat("/usr/bin/cksum %s", path);
        pipe = popen(cmd.c_str(), "r");
    } catch (...) {
        pipe = nullptr;
    }
    if (pipe == nullptr) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", path);
        return -1;
    }
    // Fifteen characters and the terminator fill the array exactly, hence the width in the scan.
    char word[16];
    if (std::fscanf(pipe, "%15s", word) == 1)
        std::snprintf(szChecksum, 16, "%s", word);
    else
        QLOG_ERR("Fail to get checksum, err=%m");
    if (std::fscanf(pipe, "%15s", word) == 1)
        std::snprintf(szSize, 16, "%s", word);
    else
        QLOG_ERR("Fail to get file size, err=%m");
    pclose(pipe);
    return 0;
}

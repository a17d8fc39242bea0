#include <cstdio>
#include <unistd.h>

#include "qvel/error.h"

// Appends one line to a log file. Flush, sync and close are checked: a line
// that never reached the disk is a failure, not a success.
extern "C" int QLIBCErrorLogSet(const char *path, const char *text) {
    if (path == nullptr || text == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    FILE *fp = std::fopen(path, "a+");
    if (fp == nullptr) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    bool ok = std::fprintf(fp, "%s", text) >= 0 && std::fputc('\n', fp) != EOF;
    ok = ok && std::fflush(fp) == 0;
    ok = ok && fsync(fileno(fp)) == 0;
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        QLIBC_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}

/*
 * Reads one line with fgets, trying up to three times when a signal interrupts it, and then
 * restores the caller's errno.
 */
#include <cerrno>
#include <cstdio>

#include "qvel/error.h"
#include "qvel/proc.h"

extern "C" char *QLIBCProcFgets(char *szBuf, int cbBuf, FILE *fp) {
    if (szBuf == nullptr || cbBuf < 1 || fp == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const int saved = errno;
    char *r = nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Cleared so that a plain end of file is not taken for an earlier EINTR.
        errno = 0;
        r = std::fgets(szBuf, cbBuf, fp);
        if (r != nullptr || errno != EINTR) break;
    }
    errno = saved;
    return r;
}

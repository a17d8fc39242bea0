/*
 * Writes a buffer, trying up to three times when a signal interrupts. A short write is returned as
 * it is, so the caller must send the rest.
 */
#include <cerrno>
#include <unistd.h>

#include "qvel/error.h"
#include "qvel/proc.h"

extern "C" ssize_t QLIBCProcWrite(int fd, const void *pBuf, size_t cbBuf) {
    if (pBuf == nullptr || cbBuf == 0 || fd < 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const int saved = errno;
    ssize_t r = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        errno = 0;
        r = ::write(fd, pBuf, cbBuf);
        if (r != -1 || errno != EINTR) break;
    }
    errno = saved;
    return r;
}

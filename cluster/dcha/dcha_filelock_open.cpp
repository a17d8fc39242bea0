/*
 * Opens the lock files and tries the lock once; waiting and retrying are left to the callers.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#define DCHA_SRC "dcha_filelock"
#include "dcha_internal.hpp"

namespace qvel_dcha {
FILE *OpenLockStream(const char *path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE *fp = ::fdopen(fd, "w+");
    if (fp == nullptr) {
        // close may change errno, and callers log the fdopen failure with %m.
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return fp;
}

bool TryLock(FILE *fp) { return ::flock(::fileno(fp), LOCK_EX | LOCK_NB) == 0; }
}  // namespace qvel_dcha

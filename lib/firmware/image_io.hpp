// Whole reads and writes of image files (the SAS-address and serial patches,
// the firmware download), retried while interrupted. Header only: the serial
// patch is an object module of its own and takes no code of the library with it.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qvel::enclosure {

// Calls step(done, left) (a read or write of at most left bytes) until size
// bytes moved or it returns 0; the count moved, or -1 on an error.
template <class Step>
ssize_t TransferAll(size_t size, Step step) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Up to size bytes from the file position; short only at end of file.
inline ssize_t ReadUpTo(int fd, void *buf, size_t size) {
    auto *p = static_cast<unsigned char *>(buf);
    return TransferAll(size, [&](size_t done, size_t left) { return ::read(fd, p + done, left); });
}

// Up to size bytes from offset at; short only at end of file.
inline ssize_t ReadUpToAt(int fd, void *buf, size_t size, off_t at) {
    auto *p = static_cast<unsigned char *>(buf);
    return TransferAll(size, [&](size_t done, size_t left) {
        return ::pread(fd, p + done, left, at + static_cast<off_t>(done));
    });
}

inline bool WriteAll(int fd, const void *buf, size_t size) {
    const auto *p = static_cast<const unsigned char *>(buf);
    return TransferAll(size, [&](size_t done, size_t left) { return ::write(fd, p + done, left); }) ==
           static_cast<ssize_t>(size);
}

inline bool WriteAllAt(int fd, const void *buf, size_t size, off_t at) {
    const auto *p = static_cast<const unsigned char *>(buf);
    return TransferAll(size, [&](size_t done, size_t left) {
               return ::pwrite(fd, p + done, left, at + static_cast<off_t>(done));
           }) == static_cast<ssize_t>(size);
}

}  // namespace qvel::enclosure

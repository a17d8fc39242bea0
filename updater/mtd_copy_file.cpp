// Block-wise copy and comparison of an image and a flash partition, with the
// flash path's copy progress.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "mtd_internal.hpp"
#include "qvel/support/raii.hpp"

namespace {
// read(2) until count bytes or end of file; -1 on an error.
ssize_t ReadFull(int fd, char *buf, size_t count) {
    // A single read may return less than asked, so the loop goes on until the block is full. A
    // result below count therefore means end of file, and 0 means nothing was left.
    size_t got = 0;
    while (got < count) {
        ssize_t n = read(fd, buf + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool WriteFull(int fd, const char *buf, size_t count) {
    size_t put = 0;
    while (put < count) {
        ssize_t n = write(fd, buf + put, count - put);
        if (n < 0 && errno == EINTR) continue;
        // A write that accepts nothing counts as a failure, since retrying it could loop forever.
        if (n <= 0) return false;
        put += static_cast<size_t>(n);
    }
    return true;
}

// Copy (second is the target, opened for writing as it is) or comparison.
int Walk(const char *fn, const char *first, const char *second, int64_t expected, int blockSize, bool verify) {
    // Reads the first file block by block to its end and either writes each block to the second or
    // compares it there. Gives 0, or -1 at the first error or difference; blocks already written
    // stay written.
    if (first == nullptr || second == nullptr || expected <= 0 || blockSize <= 0) return -1;
    qvel::UniqueFd in(open(first, O_RDONLY | O_CLOEXEC));
    if (!in) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, fn, first, errno,
               strerror(errno));
        return -1;
    }
    // Without O_CREAT or O_TRUNC the target must already exist, and bytes beyond the end of the
    // image keep their old content.
    qvel::UniqueFd out(open(second, (verify ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
    if (!out) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, fn, second, errno,
               strerror(errno));
        return -1;
    }
    const size_t block = static_cast<size_t>(blockSize);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[block]);
    // A copy needs no second buffer, so null is an allocation failure only when verifying.
    std::unique_ptr<char[]> other(verify ? new (std::nothrow) char[block] : nullptr);
    if (!buf || (verify && !other)) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%zd] fail: (%d) %s.", __FILE_NAME__, __LINE__, fn,
               static_cast<ssize_t>(block), ENOMEM, strerror(ENOMEM));
        return -1;
    }
    int64_t total = 0;
    for (;;) {
        ssize_t n = ReadFull(in.get(), buf.get(), block);
        if (n < 0) {
            syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, fn, first, errno,
                   strerror(errno));
            return -1;
        }
        if (n == 0) break;
        if (verify) {
            // Only as many bytes as the image supplied are read, so a partition larger than its
            // image still matches; its tail is not compared.
            ssize_t m = ReadFull(out.get(), other.get(), static_cast<size_t>(n));
            if (m != n) {
                // A short read sets no errno, so EIO is put in its place for the log.
                int err = m < 0 ? errno : EIO;
                syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, fn, second, err,
                       strerror(err));
                return -1;
            }
            if (std::memcmp(buf.get(), other.get(), static_cast<size_t>(n)) != 0) {
                syslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%ld", __FILE_NAME__, __LINE__,
                       fn, first, second, static_cast<long>(total));
                return -1;
            }
        } else if (!WriteFull(out.get(), buf.get(), static_cast<size_t>(n))) {
            syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, fn, second, errno,
                   strerror(errno));
            return -1;
        }
        total += n;
        // Compared bytes count like copied ones: copying and then verifying a 1 MiB image adds 2
        // MiB to the progress.
        updt::mtd::AddCopied(static_cast<uint64_t>(n));
    }
    // The loop is bounded by the end of the first file, not by expected. A different total is
    // logged and the result is still 0.
    if (total != expected)
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %ld bytes, %ld bytes needed: (%d) %s.", __FILE_NAME__, __LINE__,
               fn, first, static_cast<long>(total), static_cast<long>(expected), errno, strerror(errno));
    return 0;
}
}  // namespace

// Passing __func__ makes the shared walk log under the name of the entry point that was called.
extern "C" int UPDTCopyFile(const char *src, const char *dst, int64_t expected, int blockSize) {
    return Walk(__func__, src, dst, expected, blockSize, false);
}

extern "C" int UPDTVerifyFile(const char *first, const char *second, int64_t expected, int blockSize) {
    return Walk(__func__, first, second, expected, blockSize, true);
}

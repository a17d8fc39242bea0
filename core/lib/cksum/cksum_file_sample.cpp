#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "qvel/cksum.h"
#include "qvel/support/raii.hpp"

namespace {
// The sampling position of a new manifest only has to vary; it guards nothing.
int64_t RandomPosition(int64_t size) {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    return static_cast<int64_t>(gen() % static_cast<uint64_t>(size));
}

ssize_t ReadRetry(int fd, unsigned char *buf, size_t n) {
    ssize_t r;
    do r = ::read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r;
}
}  // namespace

extern "C" QVELERR QVELCksumFileSample(const char *szPath, int64_t *pllPos, int64_t *pllSum, int64_t *pllSize) {
    if (szPath == nullptr || pllPos == nullptr || pllSum == nullptr || pllSize == nullptr) return ERR_BAD_PARAMETERS;
    struct stat st;
    if (::lstat(szPath, &st) != 0) return ERR_STAT_FAILED;

    // Special files carry fixed values: reading them could block or has no meaning.
    struct Fixed { int64_t pos, sum; };
    const Fixed *fixed = nullptr;
    static constexpr Fixed kBlock{117, 2552}, kChar{130, 1814}, kFifo{51, 1824};
    if (S_ISBLK(st.st_mode)) fixed = &kBlock;
    else if (S_ISCHR(st.st_mode)) fixed = &kChar;
    else if (S_ISFIFO(st.st_mode)) fixed = &kFifo;
    if (fixed != nullptr) {
        *pllSize = 0;
        *pllPos = fixed->pos;
        *pllSum = fixed->sum;
        return ERR_SUCCESS;
    }

    const int64_t size = st.st_size;
    if (size <= 0) {
        *pllSize = 0;
        *pllPos = 0;
        *pllSum = 2767;
        return ERR_SUCCESS;
    }

    int64_t pos;
    if (*pllPos < 0) {
        pos = RandomPosition(size);
    } else {
        pos = *pllPos - size;  // the manifest stores position plus size
        if (pos < 0) return ERR_UPDATE_OFFSET;
    }

    int64_t sum = 0;
    if (S_ISLNK(st.st_mode)) {
        sum = pos;  // a link's text is not read
    } else {
        qvel::UniqueFd fd(::open(szPath, O_RDONLY | O_CLOEXEC));
        if (!fd) return ERR_OPEN_FAILED;
        // Keep a four-byte window inside the file; the move is stable, so a
        // verifier given the stored position recomputes the same window.
        // (pos >= size - 3 is pos + 3 >= size without overflow.)
        if (pos >= size - 3) pos = pos >= 4 ? pos - 4 : (size >= 4 ? size - 4 : 0);
        if (::lseek(fd.get(), static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(-1)) return ERR_SEEK_FAILED;
        unsigned char buf[4] = {0, 0, 0, 0};
        size_t want = size < 4 ? static_cast<size_t>(size) : 4;
        if (ReadRetry(fd.get(), buf, want) != static_cast<ssize_t>(want)) return ERR_READ_FAILED;
        sum = buf[0] + buf[1] + buf[2] + buf[3];
    }
    *pllSize = size;
    *pllPos = pos;
    *pllSum = sum;
    return ERR_SUCCESS;
}

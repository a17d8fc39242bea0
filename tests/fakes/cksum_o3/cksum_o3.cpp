// Stand-in for the platform's /usr/bin/cksum, which the boot-set checks run as
// "cksum -o 3 FILE...". Algorithm 3 is the 32-bit CRC of the Ethernet
// (reflected polynomial 0xEDB88320, preset and final inversion); each file
// gives one line "CRC SIZE NAME", CRC in decimal. Without -o it prints the
// POSIX cksum CRC in the same form. Without files it reads standard input and
// leaves the name out. A file that cannot be read is reported on stderr and
// makes the exit status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
enum class Algo { kPosix, kCrc32 };

struct Tables {
    uint32_t reflected[8][256];  // slicing-by-8 for the Ethernet CRC
    uint32_t posix[256];         // MSB-first table for the POSIX CRC
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            reflected[0][i] = c;
            uint32_t p = i << 24;
            for (int k = 0; k < 8; ++k) p = (p & 0x80000000u) ? (p << 1) ^ 0x04C11DB7u : p << 1;
            posix[i] = p;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int t = 1; t < 8; ++t)
                reflected[t][i] = (reflected[t - 1][i] >> 8) ^ reflected[0][reflected[t - 1][i] & 0xFF];
    }
};
const Tables kTables;

uint32_t Crc32Update(uint32_t crc, const unsigned char *p, size_t n) {
    const auto &T = kTables.reflected;
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;  // little-endian host
        crc = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^
              T[3][hi & 0xFF] ^ T[2][(hi >> 8) & 0xFF] ^ T[1][(hi >> 16) & 0xFF] ^ T[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t PosixUpdate(uint32_t crc, const unsigned char *p, size_t n) {
    while (n--) crc = (crc << 8) ^ kTables.posix[((crc >> 24) ^ *p++) & 0xFF];
    return crc;
}

uint32_t PosixFinish(uint32_t crc, uint64_t len) {
    for (; len != 0; len >>= 8) {
        unsigned char b = static_cast<unsigned char>(len & 0xFF);
        crc = PosixUpdate(crc, &b, 1);
    }
    return ~crc;
}

bool Sum(int fd, Algo algo, uint32_t *crcOut, uint64_t *lenOut) {
    static unsigned char buf[1 << 18];
    uint32_t crc = algo == Algo::kCrc32 ? 0xFFFFFFFFu : 0;
    uint64_t len = 0;
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof(buf));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        crc = algo == Algo::kCrc32 ? Crc32Update(crc, buf, static_cast<size_t>(r))
                                   : PosixUpdate(crc, buf, static_cast<size_t>(r));
        len += static_cast<uint64_t>(r);
    }
    *crcOut = algo == Algo::kCrc32 ? ~crc : PosixFinish(crc, len);
    *lenOut = len;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: cksum [-o 3] [file ...]\n");
    return 1;
}
}  // namespace

int main(int argc, char **argv) {
    Algo algo = Algo::kPosix;
    int opt;
    while ((opt = ::getopt(argc, argv, "o:")) != -1) {
        if (opt != 'o' || std::strcmp(optarg, "3") != 0) return Usage();
        algo = Algo::kCrc32;
    }
    uint32_t crc;
    uint64_t len;
    if (optind == argc) {
        if (!Sum(STDIN_FILENO, algo, &crc, &len)) {
            std::fprintf(stderr, "cksum: stdin: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("%u %llu\n", crc, static_cast<unsigned long long>(len));
        return 0;
    }
    int status = 0;
    for (int i = optind; i < argc; ++i) {
        int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        bool ok = fd >= 0;
        if (ok) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            ok = Sum(fd, algo, &crc, &len);
        }
        int err = errno;
        if (fd >= 0) ::close(fd);
        if (!ok) {
            std::fprintf(stderr, "cksum: %s: %s\n", argv[i], std::strerror(err));
            status = 1;
            continue;
        }
        std::printf("%u %llu %s\n", crc, static_cast<unsigned long long>(len), argv[i]);
    }
    return std::fflush(stdout) == 0 ? status : 1;
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/raii.hpp"
#include "section_internal.hpp"

namespace {
// Writes all bytes at the end of an append-mode descriptor.
bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

extern "C" int QLIBCFileAddSection(const char *szPath, const char *szSection, PQLIBSZHASH pHash,
                                   const char *szFormat) {
    if (szPath == nullptr || szSection == nullptr || pHash == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::UniqueFile fp(std::fopen(szPath, "a+e"));
        if (!fp) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        bool endsWithNewline = false;  // an empty file starts with an empty line
        {
            qvel::file::LineReader reader(fp.get());
            while (reader.Next()) {
                std::string_view line = reader.line();
                if (QLIBCFileMatchSection(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX)),
                                          szSection) == 1)
                    return 0;
                endsWithNewline = line.back() == '\n';
            }
            if (reader.Failed()) return -1;
        }
        // Nothing is written before the format is known to be usable.
        if (!QLIBCFileCheckFormat(szFormat)) {
            QLIBC_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }

        // The section is formed in memory and appended in one go; a failed
        // append is cut off again, so the file never keeps half a section.
        char *text = nullptr;
        size_t textLen = 0;
        qvel::UniqueFile mem(::open_memstream(&text, &textLen));
        if (!mem) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        std::unique_ptr<char, decltype(&std::free)> textOwner(nullptr, &std::free);
        bool formed = (endsWithNewline || std::fputc('\n', mem.get()) != EOF) &&
                      QLIBISzHash2File(mem.get(), szSection, pHash, szFormat) == 0;
        bool closed = mem.close();
        textOwner.reset(text);
        if (!formed || !closed) {
            QLIBC_ERR(ERR_WRITE_FAILED);
            return -1;
        }

        int fd = ::fileno(fp.get());
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            QLIBC_ERR(ERR_STAT_FAILED);
            return -1;
        }
        if (!WriteAll(fd, text, textLen) || ::fsync(fd) != 0) {
            if (::ftruncate(fd, st.st_size) == 0) ::fsync(fd);
            QLIBC_ERR(ERR_WRITE_FAILED);
            return -1;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

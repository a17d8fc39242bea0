/*
 * Removes the first line of a file and hands it to the caller. The other lines go to a temporary
 * file that is then renamed over the original, so a reader sees either the old content or the new.
 * When a step fails, TempGuard deletes the temporary file and the original stays as it was, though
 * buf may already be filled.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ha_internal.hpp"
#include "qvel/error.h"
#include "qvel/support/raii.hpp"

namespace {

// Removes the temporary file unless it was renamed into place.
struct TempGuard {
    std::string path;
    bool keep = false;
    ~TempGuard() {
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

int HAFileTakeFirstLine(const char *path, char *buf, int size) {
    if (path == nullptr || buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    try {
        qvel::UniqueFile in(std::fopen(path, "re"));
        if (!in) return -1;

        TempGuard tmp;
        // Placed beside the original, because rename does not work across file systems.
        tmp.path = std::string(path) + ".XXXXXX";
        // mkstemp makes the file 0600 and never reuses an existing name.
        int fd = ::mkostemp(tmp.path.data(), O_CLOEXEC);
        if (fd < 0) {
            // No file was created, so the guard must have nothing to unlink.
            tmp.path.clear();
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        qvel::UniqueFile out(::fdopen(fd, "w"));
        if (!out) {
            ::close(fd);
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }

        std::string line;
        bool first = true;
        int c;
        bool ok = true;
        while (true) {
            line.clear();
            while ((c = std::fgetc(in.get())) != EOF) {
                line.push_back(static_cast<char>(c));
                if (c == '\n') break;
            }
            // Only the end of the file leaves line empty; a blank line still holds its newline.
            if (line.empty()) break;
            if (first) {
                // The newline stays in buf, and a longer line is cut to size - 1 characters.
                std::snprintf(buf, static_cast<size_t>(size), "%s", line.c_str());
                first = false;
            } else if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size()) {
                ok = false;
                break;
            }
        }
        if (!ok || std::ferror(in.get())) {
            QLIBC_ERR(ERR_WRITE_FAILED);
            return -1;
        }
        // Buffered data may fail to be written only at the close, so it has to come before the
        // rename. release() keeps the file from being closed twice.
        if (std::fclose(out.release()) != 0) {
            QLIBC_ERR(ERR_WRITE_FAILED);
            return -1;
        }
        if (std::rename(tmp.path.c_str(), path) != 0) {
            QLIBC_ERR(ERR_RENAME_FAILED);
            return -1;
        }
        tmp.keep = true;
        return 0;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

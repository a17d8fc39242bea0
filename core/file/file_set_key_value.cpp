/*
 * Sets a key's value, creating the file when it is missing. An existing file is copied through
 * SafeRewrite: the first line of the key gets the new value in place, and a key not met is added
 * at the end. Both ways write the line with the caller's format or the default one. The result is
 * 1 on success and -1 on failure.
 */
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/raii.hpp"

namespace {
// kExists is no failure: it sends the caller back to open the file that has appeared.
enum class Created { kDone, kExists, kFailed };

// A missing file is made holding the one line. O_EXCL: a file that appeared
// meanwhile is rewritten instead of truncated. A failed write removes the new
// file again, so a failure leaves nothing behind.
Created CreateWithLine(const char *path, const char *key, const char *value, const char *format) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return Created::kExists;
        QLIBC_ERR(ERR_OPEN_FAILED);
        return Created::kFailed;
    }
    // From here the stream owns the descriptor, and closing the stream closes both.
    qvel::UniqueFile out(::fdopen(fd, "w"));
    if (!out) {
        ::close(fd);
        ::unlink(path);
        QLIBC_ERR(ERR_OPEN_FAILED);
        return Created::kFailed;
    }
    // The order matters: fflush hands the buffered line to the system, and only then can fsync
    // bring it to the disk.
    bool ok = qvel::file::WriteFormatted(out.get(), format, key, value) && std::fflush(out.get()) == 0 &&
              ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; its own result counts as well.
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(path);
        QLIBC_ERR(ERR_WRITE_FAILED);
        return Created::kFailed;
    }
    return Created::kDone;
}
}  // namespace

extern "C" int QLIBCFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue,
                                    const char *szFormat) {
    if (szKey == nullptr || szValue == nullptr || szPath == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char *format = szFormat != nullptr ? szFormat : qvel::file::kDefaultFormat;
    try {
        // The second round is for a file that appeared between the failed open and the exclusive
        // create. If that round cannot settle it either, the call ends with ERR_OPEN_FAILED.
        for (int attempt = 0; attempt < 2; ++attempt) {
            qvel::UniqueFile in(std::fopen(szPath, "re"));
            if (!in) {
                // Only a missing file is created; any other failure keeps the file.
                if (errno != ENOENT) break;
                Created c = CreateWithLine(szPath, szKey, szValue, format);
                if (c == Created::kDone) return 1;
                if (c == Created::kFailed) return -1;
                continue;
            }
            auto body = [&](FILE *out) {
                qvel::file::LineReader reader(in.get());
                qvel::file::KeyLine kl;
                // These start values describe a file without lines, which needs no line feed
                // before the new line.
                bool matched = false, empty = true, endsWithNewline = true;
                while (reader.Next()) {
                    std::string_view line = reader.line();
                    empty = false;
                    endsWithNewline = line.back() == '\n';
                    if (qvel::file::LineHasKey(line, szKey, kl)) {
                        if (matched) continue;  // later lines of the key are dropped
                        // Set at the first line of the key; it also keeps the key from being added
                        // again at the end.
                        matched = true;
                        // The line keeps its own spelling of the key.
                        std::string own(line.substr(0, kl.keyTextLen));
                        // With the default format, "name =1" becomes "name =2": the text before
                        // '=' is kept with its blank. The line feed comes from the format, not
                        // from the old line.
                        if (!qvel::file::WriteFormatted(out, format, own.c_str(), szValue))
                            return qvel::RewriteBody::kWriteError;
                        continue;
                    }
                    if (!qvel::file::WriteRaw(out, line)) return qvel::RewriteBody::kWriteError;
                }
                // Must come before the key is added: after a read error the key may stand in the
                // part not read.
                if (reader.Failed()) return qvel::RewriteBody::kReadError;
                if (!matched) {
                    // Adding b=2 to a file that ends in "a=1" without a line feed would otherwise
                    // give "a=1b=2".
                    if (!empty && !endsWithNewline && std::fputc('\n', out) == EOF)
                        return qvel::RewriteBody::kWriteError;
                    if (!qvel::file::WriteFormatted(out, format, szKey, szValue))
                        return qvel::RewriteBody::kWriteError;
                }
                return qvel::RewriteBody::kCommit;
            };
            qvel::RewriteResult r = qvel::SafeRewrite(szPath, in.get(), body);
            if (!r.ok()) {
                QLIBC_FILE_RECORD_REWRITE(r);
                return -1;
            }
            return 1;
        }
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

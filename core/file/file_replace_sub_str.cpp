/*
 * Replaces each occurrence of a text in a file and returns how many there were. Lines are searched
 * one at a time and written in pieces through SafeRewrite, so an old text that runs on past a line
 * feed is not found. Without a hit the rewrite is dropped and the file is not replaced.
 */
#include <cstring>
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCFileReplaceSubStr(const char *szPath, const char *szOld, const char *szNew) {
    // An empty old text would be found at the same place for ever, as the search moves on by its
    // length.
    if (szPath == nullptr || szOld == nullptr || szNew == nullptr || szOld[0] == '\0') {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::UniqueFile in(std::fopen(szPath, "re"));
        if (!in) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        const std::string_view from(szOld), to(szNew);
        int count = 0;
        qvel::RewriteResult r = qvel::SafeRewrite(szPath, in.get(), [&](FILE *out) {
            qvel::file::LineReader reader(in.get());
            while (reader.Next()) {
                std::string_view line = reader.line();
                // Left to right, without overlap; inserted text is not searched again.
                size_t pos = 0;
                // With "X" to "YY", "aXbX" gives hits at 1 and 3: "a", "YY", "b", "YY" are written
                // and pos ends at 4.
                for (size_t hit; (hit = line.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
                    if (!qvel::file::WriteRaw(out, line.substr(pos, hit - pos)) || !qvel::file::WriteRaw(out, to))
                        return qvel::RewriteBody::kWriteError;
                    ++count;
                }
                // Writes what follows the last hit, or the whole line when there was none.
                if (!qvel::file::WriteRaw(out, line.substr(pos))) return qvel::RewriteBody::kWriteError;
            }
            return qvel::file::EndCountedRewrite(reader, count);
        });
        if (r.failed()) {
            QLIBC_FILE_RECORD_REWRITE(r, ERR_READ_FAILED);
            return -1;
        }
        return count;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

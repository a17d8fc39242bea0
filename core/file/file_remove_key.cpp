/*
 * Removes every line of a key by copying all other lines through SafeRewrite. The body counts the
 * lines it leaves out, and that count is the result. With none left out, EndCountedRewrite drops
 * the rewrite and records ERR_KEY_NOT_FOUND.
 */
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCFileRemoveKey(const char *szPath, const char *szKey) {
    if (szKey == nullptr || szPath == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::UniqueFile in(std::fopen(szPath, "re"));
        if (!in) return -1;
        int count = 0;
        qvel::RewriteResult r = qvel::SafeRewrite(szPath, in.get(), [&](FILE *out) {
            qvel::file::LineReader reader(in.get());
            qvel::file::KeyLine kl;
            while (reader.Next()) {
                if (qvel::file::LineHasKey(reader.line(), szKey, kl)) {
                    ++count;
                    // Not writing the line is what removes it.
                    continue;
                }
                if (!qvel::file::WriteRaw(out, reader.line())) return qvel::RewriteBody::kWriteError;
            }
            // The default source position is taken at this call, so the error names this
            // function's file and line.
            return qvel::file::EndCountedRewrite(reader, count);
        });
        if (r.failed()) {
            QLIBC_FILE_RECORD_REWRITE(r);
            return -1;
        }
        return count;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

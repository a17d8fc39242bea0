/*
 * Replaces or removes a section by copying the file through SafeRewrite. The copy loop tracks
 * whether it is inside a matching section: there the header and the old pairs are dropped, while
 * comments and all lines outside are copied. Each section of that name is treated so, not just the
 * first. The result is 1 when one was found, 0 when none was, and -1 on failure.
 */
#include <algorithm>
#include <climits>
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/support/raii.hpp"
#include "section_internal.hpp"

extern "C" int QLIBCFileModifySection(const char *szPath, const char *szSection, const char *szNewName,
                                      PQLIBSZHASH pHash, int flags, const char *szFormat) {
    if (szPath == nullptr || szSection == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::UniqueFile in(std::fopen(szPath, "re"));
        if (!in) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        // Without a new name the section keeps its old one.
        const char *newName = szNewName != nullptr ? szNewName : szSection;
        // Without flag 1 nothing is written in the section's place, which removes it.
        const bool replace = (flags & 1) != 0;
        bool found = false;
        qvel::RewriteResult r = qvel::SafeRewrite(szPath, in.get(), [&](FILE *out) {
            qvel::file::LineReader reader(in.get());
            bool inside = false;
            while (reader.Next()) {
                std::string_view line = reader.line();
                int len = static_cast<int>(std::min<size_t>(line.size(), INT_MAX));
                // A section's body ends at the next line that starts with '['.
                if (line[0] == '[') inside = false;
                // The first test has just ended any open body, so a matching header directly after
                // another starts afresh.
                if (line[0] == '[' && QLIBCFileMatchSection(line.data(), len, szSection) == 1) {
                    // The new section goes out where the old header stood, ahead of any comments
                    // kept from the old body.
                    if (replace && QLIBISzHash2File(out, newName, pHash, szFormat) != 0)
                        return QLIBCErrGet() == ERR_WRITE_FAILED ? qvel::RewriteBody::kWriteError
                                                                 : qvel::RewriteBody::kFailed;
                    found = true;
                    inside = true;
                    // Drops the old header line itself.
                    continue;
                }
                // The old body's comments stay, after the new pairs.
                if (inside && line[0] != '#' && line[0] != ';') continue;
                if (!qvel::file::WriteRaw(out, line)) return qvel::RewriteBody::kWriteError;
            }
            // The reader also stops on an error; committing then would lose the rest of the file.
            return reader.Failed() ? qvel::RewriteBody::kReadError : qvel::RewriteBody::kCommit;
        });
        if (!r.ok()) {
            QLIBC_FILE_RECORD_REWRITE(r, ERR_READ_FAILED, true);
            return -1;
        }
        if (!found) {
            QLIBC_ERR(ERR_KEY_NOT_FOUND);
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

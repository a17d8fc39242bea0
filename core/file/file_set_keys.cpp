/*
 * Updates a key and value text file in one pass: keys found in pHashSet get a new line, keys found
 * in pHashRemove lose theirs, and other lines are copied unchanged. The body lambda does this work
 * and SafeRewrite runs it, so the same code serves an existing file and a missing one, which
 * counts as empty. Both hashes act as work lists and come back changed: a pair leaves its hash
 * once it is used. What is left in pHashSet after the read loop is therefore what the file lacked,
 * and it is appended at the end.
 */
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <unistd.h>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/str.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
// The key of a line as this writer sees it: the line is trimmed first, so a
// comment mark after leading blanks still makes a comment. No value: a
// comment or a line without any text between '=' characters, copied as it
// is. A key text of blanks only is the key "".
std::optional<std::string> TrimmedKey(std::string_view line) {
    std::string copy(line);
    qvel::file::TrimInPlace(copy);
    if (copy.empty() || copy[0] == ';' || copy[0] == '#') return std::nullopt;
    // Leading '=' characters are skipped, so "==a=b" gives start 2, end 3 and the key "a". Without
    // a second '=' the key runs to the end of the line.
    size_t start = copy.find_first_not_of('=');
    if (start == std::string::npos) return std::nullopt;
    size_t end = copy.find('=', start);
    std::string key = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The second trim drops blanks between the key and its '=': "a = 1" is cut to "a " and becomes
    // "a".
    qvel::file::TrimInPlace(key);
    return key;
}

// Used for the log message, which would otherwise be broken by the line's own newline.
std::string WithoutNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return std::string(line);
}
}  // namespace

// Returns the number of lines replaced, dropped or appended, or -1. A used pair is gone from its
// hash, so with a=2 to set, the lines "a=1" and "a=3" become a=2 and an untouched "a=3". The pairs
// used before a failure are not put back.
extern "C" int QLIBCFileSetKeys(const char *szPath, PQLIBSZHASH pHashSet, PQLIBSZHASH pHashRemove,
                                const char *szFormat) {
    if (szPath == nullptr || pHashSet == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char *format = szFormat != nullptr ? szFormat : qvel::file::kDefaultFormat;
    try {
        qvel::UniqueFile in(std::fopen(szPath, "re"));
        if (!in && errno != ENOENT) {
            // Only a missing file counts as empty; anything else keeps the file.
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        int count = 0;
        // Captures by reference: it reads from the open input and adds to count, which is returned
        // only after the rewrite has succeeded.
        auto body = [&](FILE *out) {
            // These two flags describe the input's last line and decide later whether a newline
            // must come before the first appended line.
            bool empty = true, endsWithNewline = true;
            if (in) {
                qvel::file::LineReader reader(in.get());
                while (reader.Next()) {
                    std::string_view line = reader.line();
                    empty = false;
                    endsWithNewline = line.back() == '\n';
                    std::optional<std::string> lineKey = TrimmedKey(line);
                    // The flag is kept apart from the text because "" is a valid key here and must
                    // not be mistaken for a line without a key.
                    const bool keyed = lineKey.has_value();
                    const std::string key = keyed ? std::move(*lineKey) : std::string();
                    bool ok = true, handled = false;
                    // Removal is tested first. For a key in both hashes the first matching line is
                    // dropped while the pair stays in pHashSet, so it applies to a later line with
                    // that key or is appended.
                    if (keyed && pHashRemove != nullptr && QLIBCSzHashGetValue(pHashRemove, key.c_str()) != nullptr) {
                        handled = true;
                        if (QLIBCSzHashRemoveKey(pHashRemove, key.c_str()) == nullptr) {
                            QLOG_ERR("QLIBCSzHashRemoveKey() szKey=%s", key.c_str());
                            ok = false;
                        }
                    } else if (const char *value = keyed ? QLIBCSzHashGetValue(pHashSet, key.c_str()) : nullptr;
                               value != nullptr) {
                        handled = true;
                        // The line is written before the pair is removed, because value was
                        // obtained from that pair.
                        ok = qvel::file::WriteFormatted(out, format, key.c_str(), value);
                        if (ok && QLIBCSzHashRemoveKey(pHashSet, key.c_str()) == nullptr) {
                            QLOG_ERR("QLIBCSzHashRemoveKey() szKey=%s", key.c_str());
                            ok = false;
                        }
                    } else {
                        ok = qvel::file::WriteRaw(out, line);
                    }
                    // Stops at the first failed step with an error result instead of kCommit, so a
                    // half-written body is not reported as complete.
                    if (!ok) {
                        QLOG_ERR("QLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
                                 WithoutNewline(line).c_str(), format);
                        return qvel::RewriteBody::kWriteError;
                    }
                    if (handled) ++count;
                }
                // The loop ends the same way at end of file and on a read error. Without this test
                // a partly read file would be committed with its tail missing.
                if (reader.Failed()) return qvel::RewriteBody::kReadError;
            }
            // Every pair to set has found its line, so there is nothing to append.
            if (pHashSet->nPair == 0) return qvel::RewriteBody::kCommit;
            // The keys are listed first because the loop below removes pairs from the hash while
            // it runs, which would disturb a direct walk over its slots.
            qvel::file::ListHolder keys(QLIBCSzListAlloc(1024));
            int n = keys.get() != nullptr ? QLIBCSzHashEnumKey(pHashSet, keys.address()) : -1;
            if (n < 0) {
                QLOG_ERR("QLIBCSzHashEnumKey() failed!");
                return qvel::RewriteBody::kFailed;
            }
            // The appended lines must not run on from an unterminated last line.
            if (!empty && !endsWithNewline && std::fputc('\n', out) == EOF) return qvel::RewriteBody::kWriteError;
            for (int i = 0; i < keys.get()->nItem; ++i) {
                const char *key = QLIBCSzListGet(keys.get(), i);
                // A pair with an empty key can replace an existing line above but is not appended
                // as a new one.
                if (key == nullptr || key[0] == '\0') continue;
                const char *value = QLIBCSzHashGetValue(pHashSet, key);
                if (value == nullptr) continue;
                if (!qvel::file::WriteFormatted(out, format, key, value)) {
                    QLOG_ERR("QLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", key, format);
                    return qvel::RewriteBody::kWriteError;
                }
                QLIBCSzHashRemoveKey(pHashSet, key);
                ++count;
            }
            return qvel::RewriteBody::kCommit;
        };
        qvel::RewriteResult r;
        // An existing file hands over its open stream, while a missing one needs its owner and
        // mode spelled out.
        if (in) {
            r = qvel::SafeRewrite(szPath, in.get(), body);
        } else {
            // A new file belongs to the real user and group, mode 0644.
            r = qvel::SafeRewrite(szPath, qvel::RewriteOwner{::getuid(), ::getgid(), 0644}, body);
        }
        if (!r.ok()) {
            if (r.step == qvel::RewriteStep::kRename)
                QLOG_ERR("file set keys rename fail %d [%s]", r.error, std::strerror(r.error));
            QLIBC_FILE_RECORD_REWRITE(r);
            return -1;
        }
        return count;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}

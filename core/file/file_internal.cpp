/*
 * Line reading, key splitting and error recording shared by the key/value and section functions.
 * LineReader supplies whole lines, ParseKeyLine cuts them into views that point into the reader's
 * buffer, and the write helpers put text to a rewrite's output. A split is therefore good only
 * until the next line is read.
 */
#include "file_internal.hpp"

#include <cerrno>
#include <cstring>

#include "qvel/str.h"

namespace qvel::file {

bool LineReader::Next() {
    // A failure is final: later calls do not read again.
    if (failed_) return false;
    errno = 0;
    len_ = ::getline(&buf_, &cap_, fp_);
    if (len_ >= 0) return true;
    // Keeps line() an empty view; -1 cast to size_t would be a huge length.
    len_ = 0;
    // getline gives -1 both at the end and on errors (ENOMEM among them).
    failed_ = std::ferror(fp_) != 0 || !std::feof(fp_);
    return false;
}

bool LineReader::Failed() const { return failed_; }

void RecordAt(QVELERR code, const std::source_location &where) {
    // The file name alone, as the error macro records it.
    const char *file = where.file_name();
    // "core/file/a.cpp" is recorded as "a.cpp".
    if (const char *slash = std::strrchr(file, '/')) file = slash + 1;
    QLIBCErrSetEx(code, file, static_cast<int>(where.line()));
}

RewriteBody EndCountedRewrite(const LineReader &reader, int count, const std::source_location &where) {
    // Checked before the count, so that a file read only in part is never committed.
    if (reader.Failed()) return RewriteBody::kReadError;
    if (count == 0) {
        RecordAt(ERR_KEY_NOT_FOUND, where);
        return RewriteBody::kDiscard;
    }
    return RewriteBody::kCommit;
}

int StorePair(const char *line, PQLIBSZLIST *work, PQLIBSZHASH *ppHash) {
    QLIBCSzListReset(*work);
    if (QLIBCStrSepPair(line, work) != 0) return 0;
    const int n = (*work)->nItem;
    // The pair is taken from the end of the list: key second to last, value last.
    if (QLIBCSzHashSetValue(ppHash, QLIBCSzListGet(*work, n - 2), QLIBCSzListGet(*work, n - 1)) < 0) return -1;
    return 1;
}

void TrimInPlace(std::string &s) {
    if (s.empty()) return;
    int n = QLIBCStrTrimSpace(s.data(), nullptr, 0);
    // The trim works inside the string's own buffer, so the string must be cut to the returned
    // length; a failed trim leaves it empty.
    s.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

std::string KeyLine::Value() const {
    std::string v(rest);
    TrimInPlace(v);
    return v;
}

// For "==name = x" the key text starts at 2 and ends at the '=' at 7: key "name", rest " x",
// keyTextLen 7.
bool ParseKeyLine(std::string_view line, KeyLine &out) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && (line[0] == ';' || line[0] == '#')) return false;
    // The key is the first non-empty text between '=' characters.
    size_t start = line.find_first_not_of('=');
    if (start == std::string_view::npos) {
        if (!line.empty()) return false;  // nothing but '='
        // An empty line also lands here; substr would throw on a start of npos.
        start = 0;
    }
    size_t end = line.find('=', start);
    out.key.assign(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    TrimInPlace(out.key);
    if (end == std::string_view::npos) {
        out.hasValue = false;
        out.rest = {};
        out.keyTextLen = line.size();
    } else {
        out.rest = line.substr(end + 1);
        // Judged before trimming: "name= " has a value, an empty one, but "name=" has none.
        out.hasValue = !out.rest.empty();
        out.keyTextLen = end;
    }
    return true;
}

bool LineHasKey(std::string_view line, std::string_view key, KeyLine &out) {
    // The trimmed key is always a piece of the line itself.
    if (line.find(key) == std::string_view::npos) return false;
    // Use out only after a true result; the early return above leaves an earlier line's split in
    // it.
    return ParseKeyLine(line, out) && out.key == key;
}

bool WriteFormatted(FILE *out, const char *format, const char *key, const char *value) {
    // The stream buffers, so a write error may show only when it is flushed or closed.
    return std::fprintf(out, format, key, value) >= 0;
}

bool WriteRaw(FILE *out, std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// Folds only A to Z; other bytes, UTF-8 ones included, must be equal as they are.
bool EqualNoCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        // Both strings end here, since the bytes were just found equal.
        if (x == 0) return true;
    }
}

}  // namespace qvel::file

#include "file_internal.hpp"

#include <cerrno>
#include <cstring>

#include "qvel/str.h"

namespace qvel::file {

bool LineReader::Next() {
    if (failed_) return false;
    errno = 0;
    len_ = ::getline(&buf_, &cap_, fp_);
    if (len_ >= 0) return true;
    len_ = 0;
    // getline gives -1 both at the end and on errors (ENOMEM among them).
    failed_ = std::ferror(fp_) != 0 || !std::feof(fp_);
    return false;
}

bool LineReader::Failed() const { return failed_; }

void TrimInPlace(std::string &s) {
    if (s.empty()) return;
    int n = QLIBCStrTrimSpace(s.data(), nullptr, 0);
    s.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

std::string KeyLine::Value() const {
    std::string v(rest);
    TrimInPlace(v);
    return v;
}

bool ParseKeyLine(std::string_view line, KeyLine &out) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && (line[0] == ';' || line[0] == '#')) return false;
    // The key is the first non-empty text between '=' characters.
    size_t start = line.find_first_not_of('=');
    if (start == std::string_view::npos) {
        if (!line.empty()) return false;  // nothing but '='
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
        out.hasValue = !out.rest.empty();
        out.keyTextLen = end;
    }
    return true;
}

bool LineHasKey(std::string_view line, std::string_view key, KeyLine &out) {
    // The trimmed key is always a piece of the line itself.
    if (line.find(key) == std::string_view::npos) return false;
    return ParseKeyLine(line, out) && out.key == key;
}

bool WriteFormatted(FILE *out, const char *format, const char *key, const char *value) {
    return std::fprintf(out, format, key, value) >= 0;
}

bool WriteRaw(FILE *out, std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

bool EqualNoCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

}  // namespace qvel::file

// Shared pieces of the key/value and section file functions.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "qvel/error.h"
#include "qvel/support/safe_rewrite.hpp"
#include "qvel/szhash.h"

namespace qvel::file {

inline constexpr const char *kDefaultFormat = "%s=%s\n";

// Reads a stream line by line; each line is whole, with its "\n" when it has one.
class LineReader {
public:
    explicit LineReader(FILE *fp) : fp_(fp) {}
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    ~LineReader() { std::free(buf_); }
    // False at the end of the file or on a read error (see Failed).
    bool Next();
    // True when reading stopped on an error rather than the end of the file.
    bool Failed() const;
    std::string_view line() const { return {buf_, static_cast<size_t>(len_)}; }
    // The line as a zero-terminated string (the buffer is owned by the reader).
    char *data() const { return buf_; }

private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    ssize_t len_ = 0;
    bool failed_ = false;
};

// One line split by the key/value rules.
struct KeyLine {
    std::string key;       // trimmed key
    bool hasValue = false; // something follows the '=' that ends the key
    std::string_view rest; // the untrimmed value text (points into the line)
    size_t keyTextLen = 0; // bytes of the line before the '=' that ends the key
                           // (the whole line without its "\n" when none)
    // The trimmed value (only meaningful when hasValue).
    std::string Value() const;
};

// Splits a line: false for a comment (first character ';' or '#') and for a
// line without any key text. The views in `out` point into `line`.
bool ParseKeyLine(std::string_view line, KeyLine &out);

// True when the line is no comment and its key is `key` (out holds the split).
// A line that does not even contain the key text is passed over unsplit.
bool LineHasKey(std::string_view line, std::string_view key, KeyLine &out);

// Trims blanks and one pair of enclosing double quotes, in place.
void TrimInPlace(std::string &s);

// Applies a writer's line format (two string conversions, key first).
bool WriteFormatted(FILE *out, const char *format, const char *key, const char *value);
bool WriteRaw(FILE *out, std::string_view text);

// Frees a working list on every way out.
class ListHolder {
public:
    explicit ListHolder(PQLIBSZLIST p) : p_(p) {}
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    ~ListHolder() { QLIBCSzListFree(p_); }
    PQLIBSZLIST get() const { return p_; }
    PQLIBSZLIST *address() { return &p_; }  // for functions that may move it

private:
    PQLIBSZLIST p_;
};

// The pair count of a caller's hash.
inline int PairCount(PQLIBSZHASH h) { return h->nPair; }

// ASCII case-insensitive equality.
bool EqualNoCase(const char *a, const char *b);

}  // namespace qvel::file

// Records the last error of a failed rewrite at the caller's source position
// (a body that failed has recorded its own reason already).
#define QLIBC_FILE_RECORD_REWRITE(result, ...)                                  \
    do {                                                                       \
        QVELERR code_ = ::qvel::RewriteErrorCode((result) __VA_OPT__(, ) __VA_ARGS__); \
        if (code_ != ERR_SUCCESS) QLIBC_ERR(code_);                            \
    } while (0)

// Shared pieces of the key/value and section file functions.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "qvel/error.h"
#include "qvel/support/raii.hpp"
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

// Records a failure at a caller's source position, so the last error names
// the public function rather than the helper that noticed it.
void RecordAt(QVELERR code, const std::source_location &where);

// What a line visitor of ScanFile asks for next.
enum class Scan { kNext, kStop, kFail };

// Opens `path` and hands each line to visit(const LineReader &) until it
// answers kStop or kFail. 0 when the file was read or visit stopped; -1 when
// it did not open (ERR_OPEN_FAILED), on a read error (ERR_READ_FAILED), or
// when visit failed (it records its own reason, if any).
template <typename Visit>
int ScanFile(const char *path, Visit &&visit, const std::source_location &where = std::source_location::current()) {
    UniqueFile fp(std::fopen(path, "re"));
    if (!fp) {
        RecordAt(ERR_OPEN_FAILED, where);
        return -1;
    }
    LineReader reader(fp.get());
    while (reader.Next()) {
        const Scan next = visit(static_cast<const LineReader &>(reader));
        if (next == Scan::kStop) return 0;
        if (next == Scan::kFail) return -1;
    }
    if (reader.Failed()) {
        RecordAt(ERR_READ_FAILED, where);
        return -1;
    }
    return 0;
}

// The end of a rewrite that counts what it changed: one that changed nothing
// is dropped (the file is not replaced at all) with ERR_KEY_NOT_FOUND.
RewriteBody EndCountedRewrite(const LineReader &reader, int count,
                              const std::source_location &where = std::source_location::current());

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

// Splits a line at its first '=' (QLIBCStrSepPair, through the cleared work
// list) and stores the trimmed key and value in the hash: 1 stored, 0 when the
// line does not split (no '=', empty key), -1 when the hash did not take it.
int StorePair(const char *line, PQLIBSZLIST *work, PQLIBSZHASH *ppHash);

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

/*
 * Splits manifest lines and tool output into blank-separated fields, and runs the checksum tool.
 * The parsers pass one position along: ReadField and SkipBlanks move it forward, and a missing
 * blank where one is required rejects the line. Parsed entries are views into the caller's line,
 * which must outlive them.
 */
#include "cksum_internal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvel/cksum.h"
#include "qvel/proc.h"

namespace qvel::cksum {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsFieldEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// A field ends at a blank, a newline or the end of the text; a character
// beyond max starts the next field.
std::string_view ReadField(std::string_view line, size_t *pos, size_t max) {
    size_t start = *pos;
    while (*pos < line.size() && !IsFieldEnd(line[*pos]) && *pos - start < max) ++*pos;
    return line.substr(start, *pos - start);
}

bool SkipBlanks(std::string_view line, size_t *pos) {
    size_t start = *pos;
    while (*pos < line.size() && IsBlank(line[*pos])) ++*pos;
    return *pos != start;
}
}  // namespace

bool ParseEntry(std::string_view line, Entry *out) {
    size_t pos = 0;
    SkipBlanks(line, &pos);
    std::string_view *fields[] = {&out->crc, &out->size, &out->name, &out->posPlusSize, &out->sum};
    for (size_t i = 0; i < 5; ++i) {
        *fields[i] = ReadField(line, &pos, i == 2 ? kNameMax : kFieldMax);
        if (fields[i]->empty()) return false;
        // A field cut at its limit leaves the position on a non-blank, so a CRC of 16 characters
        // fails here. Nothing is required after the fifth field, and text behind it is ignored.
        if (i < 4 && !SkipBlanks(line, &pos)) return false;
    }
    return true;
}

bool ParseTrailer(std::string_view line, Trailer *out) {
    if (line.empty() || line[0] != '#') return false;
    size_t pos = 1;
    SkipBlanks(line, &pos);
    // Blanks between '#' and the word are optional, but each value needs at least one before it.
    if (ReadField(line, &pos, kFieldMax) != QVEL_CKSUM_TRAILER_WORD) return false;
    int64_t *values[] = {&out->sizes, &out->positions, &out->sums};
    for (int64_t *v : values) {
        if (!SkipBlanks(line, &pos)) return false;
        std::string_view field = ReadField(line, &pos, kFieldMax);
        if (field.empty()) return false;
        *v = ToNumber(field);
    }
    return true;
}

int64_t ToNumber(std::string_view field) {
    // A view has no terminator, so the field is copied into a zeroed buffer for strtoll. With at
    // most 15 characters the result cannot overflow.
    char buf[kFieldMax + 1] = {};
    size_t n = field.size() < kFieldMax ? field.size() : kFieldMax;
    std::memcpy(buf, field.data(), n);
    return std::strtoll(buf, nullptr, 10);
}

bool ResultMatches(std::string_view firstLine, std::string_view crc, std::string_view size) {
    size_t pos = 0;
    SkipBlanks(firstLine, &pos);
    std::string_view got = ReadField(firstLine, &pos, kFieldMax);
    // CRC and size are compared as text, so "007" does not equal "7".
    if (got.empty() || got != crc) return false;
    if (!SkipBlanks(firstLine, &pos)) return false;
    got = ReadField(firstLine, &pos, kFieldMax);
    return !got.empty() && got == size;
}

bool PathInside(std::string_view dir, std::string_view file) {
    if (dir.empty() || file.size() < dir.size() || file.substr(0, dir.size()) != dir) return false;
    if (dir.back() == '/') return true;  // the root directory
    // Without the slash test, "/a/bc" would count as lying inside "/a/b".
    return file.size() == dir.size() || file[dir.size()] == '/';
}

QVELERR RunTool(const char *path, char (&firstLine)[kLineBuf]) {
    // A tool that succeeds without output leaves this empty, which ResultMatches rejects.
    firstLine[0] = '\0';
    FILE *fp = QLIBCProcPopen(QVEL_CKSUM_TOOL, "r", "-o", "3", path, (char *)nullptr);
    if (fp == nullptr) return ERR_SYS_UNKNOWN;
    char buf[kLineBuf];
    bool first = true;
    // Later output is read and dropped, so the tool can finish writing before the pipe is closed.
    while (std::fgets(buf, sizeof(buf), fp) != nullptr) {
        if (first) std::memcpy(firstLine, buf, sizeof(buf));
        first = false;
    }
    int status = QLIBCProcPclose(fp);
    return status == 0 ? ERR_SUCCESS : ERR_SYS_UNKNOWN;
}
}  // namespace qvel::cksum

// Pieces of the manifest check: field splitting of entry and trailer lines,
// the comparison of a tool result line, path containment and the tool run.
#pragma once
#include <cstdint>
#include <string_view>

#include "qvel/error.h"

namespace qvel::cksum {
constexpr size_t kFieldMax = 15;
constexpr size_t kNameMax = 255;
constexpr size_t kLineBuf = 512;  // one fgets piece
constexpr size_t kPathMax = 255;  // joined paths are kept to this

struct Entry {
    std::string_view crc;
    std::string_view size;
    std::string_view name;
    std::string_view posPlusSize;
    std::string_view sum;
};

struct Trailer {
    int64_t sizes = 0;
    int64_t positions = 0;
    int64_t sums = 0;
};

// An entry line: five fields split by blanks; views point into line.
bool ParseEntry(std::string_view line, Entry *out);
// A trailer line (first character '#').
bool ParseTrailer(std::string_view line, Trailer *out);
// Decimal conversion with strtoll's sign and trailing-garbage rules.
int64_t ToNumber(std::string_view field);
// The first line of a tool result begins with these CRC and size fields.
bool ResultMatches(std::string_view firstLine, std::string_view crc, std::string_view size);
// file (canonical) lies in dir (canonical) by whole path components.
bool PathInside(std::string_view dir, std::string_view file);

// Runs "cksum -o 3 path" and keeps the first line of its output.
// 0, or ERR_SYS_UNKNOWN when the tool cannot start or fails.
QVELERR RunTool(const char *path, char (&firstLine)[kLineBuf]);
}  // namespace qvel::cksum

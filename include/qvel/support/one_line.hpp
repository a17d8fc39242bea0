// Values that end up as one line of a key/value file (quoted "key=value"
// lines): a CR or LF inside one would end the line early and let the rest
// of the value stand as further keys of its own.
#pragma once

namespace qvel {
// True when the text holds neither '\r' nor '\n'; false for a null pointer.
bool IsOneLineValue(const char *value);
}  // namespace qvel

// Helpers shared by the volume functions.
#pragma once
#include "qvel/fs.h"

namespace qvel::volume {
// Parses one line of the volume table into a new row, or gives null (and logs
// why) for a line that is no valid row. The token list is scratch space.
PVOLUME_TABLE_ROW ParseTableRow(const char *szLine, PQLIBSZLIST *ppTokens);
}  // namespace qvel::volume

namespace qvel::volume {
// Reads the decimal number at s[pos...] (at least one digit, fitting an int);
// advances pos past it. False when there is none.
bool ReadNumber(const char *s, size_t &pos, int &value);
}  // namespace qvel::volume

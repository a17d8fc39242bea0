// The text of one progress record.
#pragma once
#include <string>

namespace updt {
// "%c:%d:      " with the value capped at 100; negative values as they are.
std::string FormatProgressRecord(char stage, int value);
}  // namespace updt

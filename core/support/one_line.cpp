/*
 * Accepts a value that has no carriage return or line feed; null fails and an empty string passes.
 */
#include "qvel/support/one_line.hpp"

#include <cstring>

namespace qvel {
bool IsOneLineValue(const char *value) { return value != nullptr && std::strpbrk(value, "\r\n") == nullptr; }
}  // namespace qvel

// Where the patch lies: the directory of the program as started.
#pragma once
#include <string>
#include <string_view>

namespace updt {
// The program path (first 255 characters) cut before its last '/';
// "<volume>/upd@te" for a path without '/'.
std::string DerivePatchDir(std::string_view programPath, std::string_view volumePath);
}  // namespace updt

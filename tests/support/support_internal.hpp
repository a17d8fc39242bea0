// Shared bits of the test-support library.
#pragma once

#include <string>

namespace sandbox::internal {

[[noreturn]] void Throw(const std::string &what);       // std::runtime_error
[[noreturn]] void ThrowErrno(const std::string &what);  // with strerror(errno)
std::string Info(const std::string &key);               // from /run/sandbox/info
void RequireInside(const char *what);

}  // namespace sandbox::internal

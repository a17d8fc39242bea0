// Where each installed fake keeps its answers and records: one flat directory
// per installed path (layout in README.md). Shared by fake-tool and the code
// that installs fakes; header-only, since fake-tool links nothing.
#pragma once
#include <string>

namespace fakes {
inline constexpr const char *kFakesDir = "/run/sandbox/fakes";

// '/' and '%' percent-encoded: one flat directory name per installed path.
inline std::string FakeDir(const std::string &path) {
    std::string out = std::string(kFakesDir) + "/";
    for (char c : path) {
        if (c == '/') out += "%2F";
        else if (c == '%') out += "%25";
        else out += c;
    }
    return out;
}
}  // namespace fakes

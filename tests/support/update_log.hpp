// The texts of the update log "/var/log/qvelupdate.log", without their time
// stamps: "<no tab>" marks a line that lacks the tab after the time.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace sandbox {
inline std::vector<std::string> UpdateLogTexts() {
    std::vector<std::string> texts;
    auto log = ReadFileIfExists("/var/log/qvelupdate.log");
    if (!log) return texts;
    std::istringstream in(*log);
    for (std::string line; std::getline(in, line);) {
        size_t tab = line.find('\t');
        texts.push_back(tab == std::string::npos ? "<no tab>" + line : line.substr(tab + 1));
    }
    return texts;
}
}  // namespace sandbox

// Test doubles of the two image downloads: they record what they were asked
// to write, with the state of the files at that moment, and answer as told.
#pragma once
#include <string>
#include <vector>

namespace writes {
struct Call {
    std::string what;    // "fw" or "config"
    unsigned long long unique;
    std::string image;   // path
    std::string bytes;   // the image's content at the call
    std::string record;  // the update record's content at the call
};
struct World {
    std::vector<Call> calls;
    int fwResult = 0, configResult = 0;
};
World &W();
}  // namespace writes

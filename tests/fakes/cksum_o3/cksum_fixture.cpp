#include "cksum_fixture.hpp"

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "qvel/cksum.h"
#include "support/sandbox.hpp"

namespace cksum_fake {
void InstallCksum() { sandbox::WriteFile(QVEL_CKSUM_TOOL, sandbox::ReadFile(CKSUM_STANDIN), 0755); }

std::string ManifestLine(const std::string &path, const std::string &name) {
    auto r = sandbox::RunProcess({CKSUM_STANDIN, "-o", "3", path});
    if (r.status != 0) throw std::runtime_error("cksum failed on " + path);
    std::string crc, size;
    std::istringstream(r.out) >> crc >> size;
    int64_t pos = -1, sum = 0, len = 0;
    if (QVELCksumFileSample(path.c_str(), &pos, &sum, &len) != 0) throw std::runtime_error("sample " + path);
    // The fourth field is an end offset, not a length: a sample of 512 bytes at 4096 is listed as
    // 4608.
    return crc + " " + size + " " + name + " " + std::to_string(pos + len) + " " + std::to_string(sum) + "\n";
}
}  // namespace cksum_fake

// Tests' side of the cksum stand-in: installing it as the platform's tool and
// writing the boot-set manifest lines that the checks expect.
#pragma once
#include <string>

namespace cksum_fake {
// Puts the stand-in at /usr/bin/cksum (sandbox only).
void InstallCksum();
// The manifest entry for the file at `path`, listed under `name`: the tool's
// CRC and size, the name, then the end and sum of the file's sample.
std::string ManifestLine(const std::string &path, const std::string &name);
}  // namespace cksum_fake

// Patch directories, factory partitions and platform facts for the tests of
// the factory-partition loader and of BIOS flashing, inside the sandbox.
#pragma once
#include <map>
#include <string>

#include "fakes/cksum_o3/cksum_fixture.hpp"

namespace fbtest {
inline constexpr const char *kPatch = "/volume1/upd@te";

// The stand-in for the platform's "cksum -o 3" at /usr/bin/cksum, and a
// manifest entry for the file at path, under the name given.
using cksum_fake::InstallCksum;
using cksum_fake::ManifestLine;

void SetEfiPlatform(bool efi);
void SetHwVersion(const std::string &line);  // as the kernel entry holds it
void SetBuild(int buildnumber);              // "/etc.defaults/VERSION"
void SetDualController(bool dual);
// A full version record of the running system ("/") for the skip list.
void SetSystemRecord(int buildnumber, const std::string &unique);

// The loader files of a patch. The manifest holds the loader's line and
// lines of other boot files, as a patch's manifest does.
struct FactoryPatch {
    std::string loaderName = "stage2";  // file in the patch directory
    std::string loader = "new loader\n";
    std::string grubVer = "GRUB_VERSION=5\n";  // empty: no "GRUB_VER"
    bool withLoader = true;
    bool badLoaderLine = false;  // the loader's manifest line does not verify
};
void WriteFactoryPatch(const FactoryPatch &p);

// A factory partition holding an old loader (relative path -> content).
void WriteFactoryPartition(const std::map<std::string, std::string> &files);
}  // namespace fbtest

/*
 * Picks driver files from the machine and kernel strings, turns a report line into a ROM id, and
 * makes device nodes for the AMI and Insyde flashes. The choosing functions work on strings alone
 * and never look at the disk, so callers must check that the named files exist. A parsed id then
 * feeds the board and platform tests, which both group ids by hundreds.
 */
#include "bios_internal.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>

namespace updt::bios {
namespace {
// Kernel versions the patch carries an AMI driver object for, in the order
// they are looked for.
constexpr const char *kListedKernels[] = {"2.6.32", "3.2.11", "3.2.40", "3.10.35", "3.10.77"};
}  // namespace

// A machine without "x86_64" in its name gets the 32-bit pair whatever its kernel. Otherwise the
// dots of the matched version become underscores: a release containing "3.10.77" gives
// "amifldrv_mod64_3_10_77.o".
AmiDriver ChooseAmiDriver(std::string_view machine, std::string_view release) {
    if (machine.find("x86_64") == std::string_view::npos) return {"afulnx_26_32", "amifldrv_mod32.o", AmiKernel::k32Bit};
    for (const char *version : kListedKernels) {
        if (release.find(version) == std::string_view::npos) continue;
        std::string object = "amifldrv_mod64_";
        for (const char *p = version; *p != '\0'; ++p) object += *p == '.' ? '_' : *p;
        object += ".o";
        return {"afulnx_26_64", object, AmiKernel::kListed};
    }
    return {"afulnx_26_64", "amifldrv_mod64.o", AmiKernel::kOther};
}

InsydeModules ChooseInsydeModules(std::string_view release) {
    if (release.find("3.2.40") != std::string_view::npos) return {"isfl_drv_x64_3_2_40.ko", "lfdd_drv_3_2_40.ko", true};
    return {kIsflModule, kLfddModule, false};
}

std::optional<int> ParseRomId(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Nine digits at most keep the sum below within an int, as 999999999 still fits.
    if (line.empty() || line.size() > 9) return std::nullopt;
    int id = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + (c - '0');
    }
    return id;
}

bool IsBios100Board(int id) { return id >= 100 && id <= 199; }

// Ids match when their hundreds agree: 150 and 199 do, 199 and 200 do not.
bool SamePlatform(int oldId, int newId) { return oldId / 100 == newId / 100; }

bool OnSkipList(int buildnumber, std::string_view unique) {
    return buildnumber <= 2378 &&
           (unique == "quarvell_bromolow_kt8075qe+" || unique == "quarvell_bromolow_kt52740qe+");
}

// An existing path counts as success and is left as it is, without a check of its type, mode or
// numbers.
int MakeCharDevice(const char *path, unsigned major, unsigned minor) {
    if (::mknod(path, S_IFCHR | 0640, makedev(major, minor)) == 0) return 0;
    return errno == EEXIST ? 0 : errno;
}

// Follows links, so a dangling link counts as absent.
bool Exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}
}  // namespace updt::bios

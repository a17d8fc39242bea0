// Pieces of BIOS flashing: the choice of the vendor driver by kernel release,
// the ROM id rules, the device nodes, and the notifications of the
// dual-controller manager around a flash.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace updt::bios {
inline constexpr const char *kImage = "bios.ROM";
inline constexpr const char *kImage100 = "bios100.ROM";
inline constexpr const char *kOldReport = "old_bios_ver";
inline constexpr const char *kNewReport = "new_bios_ver";
inline constexpr const char *kKeyValueTool = "/bin/get_key_value";
inline constexpr const char *kAmiLink = "amifldrv_mod.o";
inline constexpr const char *kSystemAmiObject = "/lib/modules/amifldrv_mod.o";
inline constexpr const char *kModulesDir = "/lib/modules";

enum class AmiKernel {
    kListed,  // a kernel the patch carries its own driver object for
    kOther,   // another 64-bit kernel: the system's object, else the patch's generic one
    k32Bit,   // a machine that is not x86_64
};
struct AmiDriver {
    const char *tool;
    std::string object;  // name in the patch directory
    AmiKernel kind;
};
// The AMI tool and driver object for a machine name and kernel release; the
// listed versions are tried in a fixed order, the first one contained wins.
AmiDriver ChooseAmiDriver(std::string_view machine, std::string_view release);

struct InsydeModules {
    const char *isfl;  // names in the patch directory
    const char *lfdd;
    bool forRelease;  // false: the generic pair, no object for this kernel
};
InsydeModules ChooseInsydeModules(std::string_view release);
// The names the Insyde modules are loaded under, in /lib/modules.
inline constexpr const char *kIsflModule = "isfl_drv_x64.ko";
inline constexpr const char *kLfddModule = "lfdd_drv.ko";

// The ROM id of a report's first line; nothing when it is no decimal number.
std::optional<int> ParseRomId(std::string_view firstLine);
// Boards with ids 100 to 199 take the image "bios100.ROM".
bool IsBios100Board(int id);
bool SamePlatform(int oldId, int newId);
// Releases that must not take a BIOS flash from the installer.
bool OnSkipList(int buildnumber, std::string_view unique);

// A character device node made when absent: 0, else the errno of mknod.
int MakeCharDevice(const char *path, unsigned major, unsigned minor);
bool Exists(const char *path);

// The dual-controller manager's BIOS-upgrade state around a flash. holder is
// the caller's lock holder, null at the start. 0, or -1 when the manager was
// not told.
int NotifyUpgradeStart(FILE **holder);
int NotifyUpgradeEnd(FILE **holder);
}  // namespace updt::bios

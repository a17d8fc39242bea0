// Fakes of the BIOS vendors' Linux flash tools (AMI and Insyde), the
// system's key/value tool "/bin/get_key_value" and insmod/rmmod, for tests
// inside the appliance sandbox. Nothing here touches real firmware or loads
// a module.
//
// A fake BIOS image is a text file "rom_id=<n>\n": the AMI fake reports that
// id for "<image> /u" and records it when it "flashes" the image, so a test
// sees which image went where.
#pragma once

#include <string>
#include <vector>

namespace fakes::bios {
inline constexpr const char *kGetKeyValue = "/bin/get_key_value";
inline constexpr const char *kInsmod = "/sbin/insmod";
inline constexpr const char *kRmmod = "/sbin/rmmod";

std::string ImageWithRomId(int id);

// "/bin/get_key_value FILE KEY": the value of the first "KEY=value" line.
void InstallGetKeyValue();

// The AMI tool, answering "/s" (the BIOS in place), "<image> /u" (the
// image) and "<image> /p /b /n /x" (flash). Exit codes are given per call of
// each kind; the last one repeats. A report that fails prints nothing.
struct AmiTool {
    int systemRomId = 205;
    bool reportIds = true;  // false: reports without the ROM id keys
    std::vector<int> oldReportExits = {0};
    std::vector<int> newReportExits = {0};
    std::vector<int> flashExits = {0};
};
void InstallAmiTool(const std::string &path, const AmiTool &tool);
// The ROM ids of the images flashed, in order.
std::vector<int> FlashedRomIds();
// The target of "amifldrv_mod.o" as the tool saw it at each flash.
std::vector<std::string> DriverLinksAtFlash();
// The arguments of every call of the tool at path, one string each
// ("/s", "bios.ROM /u", "bios.ROM /p /b /n /x").
std::vector<std::string> Runs(const std::string &path);

// The Insyde tool: answers every call with the exit code.
void InstallInsydeTool(const std::string &path, int exitCode = 0);

// insmod and rmmod at their fixed paths.
void InstallModuleTools(int insmodExit = 0, int rmmodExit = 0);
}  // namespace fakes::bios

// UPDTUpgradeBiosInsyde: the EFI platform's flash with the Insyde tool and
// its two kernel modules.
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>

#include "bios_internal.hpp"
#include "qvel/error.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/bios.h"

namespace updt::bios {
namespace {
constexpr const char *kTool = "H2OFFT-Lx64";
constexpr const char *kPlatformFile = "platform.ini";

std::string ModulePath(const char *name) { return std::string(kModulesDir) + "/" + name; }

// Returns 0 both when there is no image and when the tool succeeds, and -1 otherwise. The image,
// tool and platform file are looked up in the current directory, so the caller must already be in
// the patch directory.
int UpgradeInsyde() {
    if (!Exists(kImage)) {
        QLOG_ERR("No image provided, skip BIOS updating. System updating sequence continue...\n");
        return 0;
    }
    struct utsname u {};
    if (::uname(&u) != 0) {
        QLOG_ERR("fail to get architecture type");
        return -1;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        QLOG_ERR("fail to get working directory, errno=%d", errno);
        return -1;
    }
    const std::string isfl = ModulePath(kIsflModule), lfdd = ModulePath(kLfddModule);
    // If either module is missing, both are copied, so the two come from the same choice and a
    // lone leftover is overwritten.
    if (!Exists(isfl.c_str()) || !Exists(lfdd.c_str())) {
        // Whichever sources are chosen, the targets keep their fixed names: for a 3.2.40 kernel,
        // "isfl_drv_x64_3_2_40.ko" is copied to "/lib/modules/isfl_drv_x64.ko". The later steps
        // therefore need not know which pair was taken.
        const InsydeModules modules = ChooseInsydeModules(u.release);
        if (!modules.forRelease) QLOG_ERR("Can't find correct isfl and lfdd driver, insert current isfl and lfdd");
        // The copy runs in "/": the sources are named by absolute paths.
        const std::pair<const char *, const std::string *> copies[] = {{modules.isfl, &isfl}, {modules.lfdd, &lfdd}};
        for (const auto &[source, target] : copies) {
            const std::string from = std::string(cwd) + "/" + source;
            if (QLIBCExecl("/bin/cp", from.c_str(), target->c_str()) != 0) {
                QLOG_ERR("driver module copy fail");
                return -1;
            }
        }
    }
    // Checks everything before a device node is made or a module loaded, so a missing file ends
    // the run before those steps.
    if (!Exists(kPlatformFile) || !Exists(kTool) || !Exists(isfl.c_str()) || !Exists(lfdd.c_str())) {
        QLOG_ERR("Bios upgrade needed file is not exist");
        return -1;
    }
    // Major 1, minor 1 is the Linux number of the physical memory device.
    if (int err = MakeCharDevice("/dev/mem", 1, 1)) {
        QLOG_ERR("fail to mknod /dev/mem, errno=%d", err);
        return -1;
    }
    if (int err = MakeCharDevice("/dev/isfl", 100, 0)) {
        QLOG_ERR("fail to mknod /dev/isfl, errno=%d", err);
        return -1;
    }
    // isfl goes in before lfdd. A failure on the second returns with the first still loaded, and
    // the unloading is left to UPDTUpgradeBiosInsyde.
    for (const std::string *module : {&isfl, &lfdd}) {
        if (QLIBCExecl("/sbin/insmod", module->c_str()) != 0) {
            QLOG_ERR("insert module failed!");
            return -1;
        }
    }
    const int rc = RunShell(qvel::ShellFormat("./%s %s -BIOS -ALL -N", kTool, kImage).c_str());
    // 5 and 7 are the tool's own kinds of success.
    if (rc == 0 || rc == 5 || rc == 7) return 0;
    QLIBC_ERR(ERR_OP_FAILURE);
    QLOG_ERR("./%s %s -BIOS -ALL -N failed!", kTool, kImage);
    return -1;
}
}  // namespace
}  // namespace updt::bios

// Keeps exceptions from crossing the C interface: the result starts as -1 and stays so if one is
// thrown.
extern "C" int UPDTUpgradeBiosInsyde(void) {
    int result = -1;
    try {
        result = updt::bios::UpgradeInsyde();
    } catch (const std::exception &) {
        QLOG_ERR("out of memory");
    }
    // Both unloads are attempted on each path, after success, failure or a missing image. Their
    // exit codes are ignored because a module may never have been loaded, and they do not alter
    // the result.
    QLIBCExecl("/sbin/rmmod", "isfl_drv");
    QLIBCExecl("/sbin/rmmod", "lfdd_drv");
    return result;
}

// UPDTUpgradeBios: decides whether the patch's BIOS image fits the board and
// is newer, and flashes it with the vendor's tool.
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "bios_internal.hpp"
#include "qvel/conf.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/analysis.h"
#include "updater/bios.h"
#include "updater/updater.h"

namespace updt::bios {
namespace {
constexpr int kTries = 3;

// Runs a report command of the tool up to three times; true once it exits 0.
bool RunReport(const std::string &cmd, const char *retriedText) {
    for (int i = 0; i < kTries; ++i) {
        if (RunShell(cmd.c_str()) == 0) return true;
        QLOG_ERR("%s", retriedText);
    }
    return false;
}

// The ROM id under `key` in a report, through the system's key/value tool;
// nothing when the tool cannot be started or gives no decimal number.
std::optional<int> ReadRomId(const char *report, const char *key) {
    std::string cmd = qvel::ShellFormat("%s %s %s", kKeyValueTool, report, key);
    std::fflush(nullptr);
    FILE *fp = ::popen(cmd.c_str(), "r");
    if (fp == nullptr) return std::nullopt;
    char line[8] = "";
    const bool got = std::fgets(line, sizeof line, fp) != nullptr;
    ::pclose(fp);
    if (!got) return std::nullopt;
    return ParseRomId(line);
}

// The driver object the tool loads, as the link "amifldrv_mod.o": -1 when a
// needed file is missing or a link cannot be made (logged).
int PrepareDriver(const struct utsname &u, AmiDriver &driver) {
    switch (driver.kind) {
    case AmiKernel::kListed:
        QLOG_ERR("Kernel Version: %s\n", u.release);
        if (!Exists(kImage) || !Exists(driver.object.c_str()) || !Exists(driver.tool)) {
            QLOG_ERR("Bios upgrade needed file is not exist for %s", u.release);
            return -1;
        }
        break;
    case AmiKernel::kOther:
        QLOG_ERR("Kernel Version: %s\n", u.release);
        if (!Exists(kImage) || !Exists(driver.tool)) {
            QLOG_ERR("Bios upgrade needed file is not exist for %s", u.release);
            return -1;
        }
        // The system's own driver object fits its kernel best.
        if (Exists(kSystemAmiObject)) {
            ::unlink(driver.object.c_str());
            if (::symlink(kSystemAmiObject, driver.object.c_str()) != 0) {
                QLOG_ERR("fail to link bios module");
                return -1;
            }
        } else if (!Exists(driver.object.c_str())) {
            QLOG_ERR("Bios upgrade needed kernel module is not exist [%s]", driver.object.c_str());
            return -1;
        }
        break;
    case AmiKernel::k32Bit:
        if (!Exists(kImage) || !Exists(driver.object.c_str()) || !Exists(driver.tool)) {
            QLOG_ERR("Bios upgrade needed file is not exist");
            return -1;
        }
        break;
    }
    ::unlink(kAmiLink);
    if (::symlink(driver.object.c_str(), kAmiLink) != 0) {
        QLOG_ERR("fail to rename bios module");
        return -1;
    }
    return 0;
}

// Installers of these releases time out when the BIOS is flashed.
bool SkippedRelease() {
    SYS_VERSION_INFO info {};
    int code = 0;
    if (UPDTGetSysVersion("/", &info, &code) != 0) return false;
    return OnSkipList(info.buildnumber, info.szUnique);
}

int UpgradeAmi(FILE **holder, bool *startSent) {
    if (QLIBCConfSupportDualHead() == TRUE) {
        *startSent = true;
        if (NotifyUpgradeStart(holder) < 0) {
            QLOG_ERR("Failed to notify ha mgr of bios upgrade start");
            return -1;
        }
    }
    if (int err = MakeCharDevice("/dev/mem", 1, 1)) {
        QLOG_ERR("fail to mknod /dev/mem, errno=%d", err);
        return -1;
    }
    struct utsname u {};
    if (::uname(&u) != 0) {
        QLOG_ERR("fail to get architecture type");
        return -1;
    }
    AmiDriver driver = ChooseAmiDriver(u.machine, u.release);
    if (PrepareDriver(u, driver) != 0) return -1;

    if (!RunReport(qvel::ShellFormat("./%s /s > %s", driver.tool, kOldReport), "retried to get old BIOS version")) {
        QLOG_ERR("failed to get old BIOS version");
        return -1;
    }
    // A report without a readable id tells nothing about the board: such a
    // board is never flashed.
    const std::optional<int> oldId = ReadRomId(kOldReport, "System ROM ID");
    if (!oldId) {
        QLOG_ERR("failed to get old BIOS version");
        return 0;
    }
    if (IsBios100Board(*oldId)) {
        if (!Exists(kImage100)) {
            QLOG_ERR("Bios upgrade needed file is not exist");
            return 0;
        }
        if (::rename(kImage100, kImage) != 0) {
            QLOG_ERR("fail to rename bios image");
            return 0;
        }
    }
    if (!RunReport(qvel::ShellFormat("./%s %s /u > %s", driver.tool, kImage, kNewReport),
                   "retried to get new BIOS version")) {
        QLOG_ERR("failed to get new BIOS version");
        return -1;
    }
    const std::optional<int> newId = ReadRomId(kNewReport, "ROM File ROM ID");
    if (!newId) {
        QLOG_ERR("failed to get new BIOS version");
        return 0;
    }
    const int oldRom = *oldId, newRom = *newId;
    if (!SamePlatform(oldRom, newRom)) {
        QLOG_ERR("Platform is not matched, don't upgrade BIOS!! old bios %d, new bios %d", oldRom, newRom);
        return 0;
    }
    if (!(oldRom < newRom || gIsGroupUpdate)) return 0;
    if (!IsBios100Board(oldRom) && gIsNetworkInstall && SkippedRelease()) {
        QLOG_ERR("Skip BIOS upgrade, this version will cause Zoduvirad timeout");
        return 0;
    }

    const std::string flash = qvel::ShellFormat("./%s %s /p /b /n /x", driver.tool, kImage);
    for (int i = 0; i < kTries; ++i) {
        if (RunShell(flash.c_str()) == 0) {
            QLOG_ERR("BIOS upgrade finished!");
            return 1;
        }
        QLOG_ERR("retried to execute %s %s", driver.tool, kImage);
    }
    QLOG_ERR("fail execute %s %s", driver.tool, kImage);
    return -1;
}

int UpgradeBios() {
    FILE *holder = nullptr;  // the manager's BIOS lock, owned here
    bool startSent = false;
    int result = -1;
    try {
        result = UPDTIsEfiPlatform() == TRUE ? UPDTUpgradeBiosInsyde() : UpgradeAmi(&holder, &startSent);
    } catch (const std::exception &) {
        QLOG_ERR("out of memory");
        result = -1;
    }
    ::unlink(kOldReport);
    ::unlink(kNewReport);
    // Only a manager that was told of the start hears of the end.
    if (startSent && NotifyUpgradeEnd(&holder) < 0) QLOG_ERR("Failed to notify ha mgr of bios upgrade end");
    return result;
}
}  // namespace
}  // namespace updt::bios

extern "C" int UPDTUpgradeBios(void) { return updt::bios::UpgradeBios(); }

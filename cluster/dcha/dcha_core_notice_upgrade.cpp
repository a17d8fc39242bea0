// Upgrade and small-update notices: "/.flash_version" is saved and given the
// new version before the manager is told; a failure notice puts it back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/flag_file.hpp"
#include "qvel/support/one_line.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_core_notice_internal.hpp"
#include "dcha_internal.hpp"

namespace {
constexpr char kFlashVersion[] = "/.flash_version";
constexpr char kBackup[] = "/tmp/dcha/.flash_version_backup";
constexpr int kUpgradeCmd = 17;
constexpr int kUpgradeFailCmd = 18;
constexpr int64_t kAnswerWait = 60;

// Makes the record for the version; false after logging when it cannot.
bool FillRecord(DCHA_UPGRADE_INFO *info, const char *fn, const char *version, int backup, int kind) {
    *info = DCHA_UPGRADE_INFO {};
    info->backup = backup;
    info->kind = kind;
    if (DCHAGetOriginalSerial(info->szSn, sizeof info->szSn) != 0 || info->szSn[0] == '\0') {
        DCHA_ERR_AS(fn, "Failed to get sn");
        return false;
    }
    std::snprintf(info->szVersion, sizeof info->szVersion, "%s", version);
    return true;
}
}  // namespace

extern "C" int DCHAUpgrade(DCHA_UPGRADE_INFO *info) {
    if (info == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    // The caller's record need not be terminated within its field.
    char version[sizeof info->szVersion];
    std::snprintf(version, sizeof version, "%.*s", static_cast<int>(sizeof version - 1), info->szVersion);
    if (info->backup != 0) {
        // A line break would add lines of its own to the key/value file.
        if (!qvel::IsOneLineValue(version)) {
            DCHA_ERR("Error parameter");
            return -1;
        }
        // cp writes through a link at its destination: whatever sits at the
        // backup's name in /tmp goes first, so cp makes a new file.
        if (::unlink(kBackup) != 0 && errno != ENOENT) {
            DCHA_ERR("Failed to execute 'cp -f %s %s'", kFlashVersion, kBackup);
            return -1;
        }
        if (QLIBCExecl("/bin/cp", "-f", kFlashVersion, kBackup) != 0) {
            DCHA_ERR("Failed to execute 'cp -f %s %s'", kFlashVersion, kBackup);
            return -1;
        }
        if (QLIBCFileSetKeyValue(kFlashVersion, "flash_version", version, qvel_dcha::kQuotedFormat) < 0) {
            DCHA_ERR("Failed to set value of key (path:%s, key:%s, value:%s)", kFlashVersion, "flash_version",
                     version);
            return -1;
        }
    }
    // Alive only by expander heartbeat: the peer cannot take the notice.
    if (DCHAIsRemoteAliveByExpanderHB() == TRUE && DCHAIsRemoteAliveByNet() != TRUE) return -2;
    if (qvel_dcha::SendNotice(kUpgradeCmd, info, sizeof *info, kAnswerWait) != 0) {
        DCHA_ERR("Failed to send request: %d", kUpgradeCmd);
        return -1;
    }
    return 0;
}

extern "C" int QVELDCHAUpgrade(const char *version) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. Can't do upgrade");
        return -1;
    }
    if (version == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    DCHA_UPGRADE_INFO info;
    if (!FillRecord(&info, __func__, version, 1, DCHA_UPGRADE_KIND_UPGRADE)) return -1;
    const int r = DCHAUpgrade(&info);
    if (r < 0) {
        DCHA_ERR("Failed to send upgrade request");
        return r == -2 ? -2 : -1;
    }
    return 0;
}

extern "C" int QVELDCHASmallUpdate(const char *version, int backup) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. Can't do small update");
        return -1;
    }
    if (version == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    DCHA_UPGRADE_INFO info;
    if (!FillRecord(&info, __func__, version, backup, DCHA_UPGRADE_KIND_SMALL_UPDATE)) return -1;
    if (DCHAUpgrade(&info) < 0) {
        DCHA_ERR("Failed to send upgrade request");
        return -1;
    }
    return 0;
}

extern "C" int DCHAUpgradeFail(void) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. Can't notify upgrade failed");
        return -1;
    }
    // Only a backup that root made goes back over the system's file.
    if (qvel::RootFlagPresent(kBackup) && QLIBCExecl("/bin/mv", "-f", kBackup, kFlashVersion) != 0)
        DCHA_ERR("Failed to execute 'mv -f %s %s'", kBackup, kFlashVersion);
    if (qvel_dcha::SendNotice(kUpgradeFailCmd, nullptr, 0, kAnswerWait) != 0) {
        DCHA_ERR("Failed to send request: %d", kUpgradeFailCmd);
        return -1;
    }
    return 0;
}

extern "C" int QVELDCHAUpgradeFail(void) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_ERR("DCHA Manager is not running. Can't notify upgrade failed");
        return -1;
    }
    if (DCHAUpgradeFail() != 0) {
        DCHA_ERR("Failed to send upgrade fail request");
        return -1;
    }
    return 0;
}

extern "C" int QVELDCHASmallUpdateFail(void) {
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_ERR("DCHA Manager is not running. Can't notify small update failed");
        return -1;
    }
    if (DCHAUpgradeFail() != 0) {
        DCHA_ERR("Failed to send upgrade fail request");
        return -1;
    }
    return 0;
}

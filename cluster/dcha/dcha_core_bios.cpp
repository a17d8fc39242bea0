// BIOS-upgrade notifications: before a flash the controller pair is told to
// tolerate the missing heartbeat (flag file and prolonged expander time-out,
// or the chroot environment's own procedure); afterwards it is undone.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "qvel/conf.h"
#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/flag_file.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
constexpr char kFlag[] = "/tmp/dcha/bios_upgrade";
constexpr char kChroot[] = "/usr/sbin/chroot";
constexpr char kChrootDir[] = "/dual_glibc";
constexpr char kTool[] = "/usr/qvel/qveldcha/bin/qveldcha";
constexpr char kDaemon[] = "/usr/qvel/qveldcha/bin/qvel_dcha_mgr_daemon";
constexpr char kKillall[] = "/usr/bin/killall";
constexpr char kHbOption[] = "--set_all_expander_HB_timer";
// Equal to kVersion60 in value only: this one is an argument for the tool, the other is compared
// with the system version. Keep them separate.
constexpr int kHbTimeout = 600;
constexpr int kVersion60 = 600;
// The default preparations plus detach: the daemon outlives the caller.
constexpr SPAWN_FLAGS kDetached = SPAWN_DEFAULT | SPAWN_DETACH;

// The directory's presence alone decides which procedure is used. Start and end each test it anew,
// so it must not appear or vanish between them.
bool ChrootEnvironment() { return QLIBCFileCheckDir(kChrootDir) == TRUE; }

bool Ran(int status) { return status == 0; }

// Taking the array by reference keeps its size known to sizeof; "600" needs 4 of the 8 bytes. The
// result points into the caller's buffer, which must outlive the exec call.
const char *HbTimeoutText(char (&buf)[8]) {
    std::snprintf(buf, sizeof buf, "%d", kHbTimeout);
    return buf;
}

// Accepts a null holder and a holder without a lock, so the end call can use it on paths where the
// start took none.
void Release(FILE **holder) {
    if (holder != nullptr && *holder != nullptr) DCHAFileUnlock(holder);
}
}  // namespace

extern "C" int DCHABiosUpgradeStart(void) {
    // The manager's directory is in /tmp: the flag is made without following
    // whatever may sit at its name.
    if (!qvel::RootFlagCreate(kFlag)) {
        DCHA_ERR("Failed to create bios upgrade flag");
        return -1;
    }
    char hb[8];
    // Runs after the flag is made. If it fails the flag stays, and DCHARemoveBiosUpgradeFlag has
    // to clear it.
    if (!Ran(QLIBCExecl(kTool, kHbOption, HbTimeoutText(hb)))) {
        DCHA_ERR("Failed to prolong expander HB");
        return -1;
    }
    return 0;
}

extern "C" BOOL DCHAIsBiosUpgrading(void) {
    struct stat st;
    // lstat does not follow links, so a symbolic link or a directory at this name does not count
    // as the flag.
    return ::lstat(kFlag, &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
}

extern "C" int DCHARemoveBiosUpgradeFlag(void) { return ::unlink(kFlag) == 0 ? 0 : -1; }

// The holder is written only by the lock call, on the path without chroot and with version 600 or
// above. Elsewhere it stays as passed in, so the caller must set *holder to null first; otherwise
// the end call would unlock a stray pointer.
extern "C" int QVELDCHABiosUpgradeStart(FILE **holder) {
    if (holder == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (QLIBCConfSupportDualHead() != TRUE) {
        DCHA_ERR("Duocontrol HA is not supported on this model");
        return -1;
    }
    int version = 0;
    if (GetSysVersion(&version) != 0) {
        DCHA_ERR("Failed to get system version");
        return -1;
    }
    if (ChrootEnvironment()) {
        if (version >= kVersion60) {
            if (!Ran(QLIBCExecl(kChroot, kChrootDir, kTool, "--bios-upgrade-start"))) {
                DCHA_ERR("Failed to do bios upgrade start procedure");
                return -1;
            }
            return 0;
        }
        // Versions below 600 do the steps one by one: both daemons are stopped first, then the
        // timer is prolonged. A failure at either daemon returns before the timer is touched.
        if (!Ran(QLIBCExecl(kKillall, "qvel_dcha_mgr_daemon")) ||
            !Ran(QLIBCExecl(kKillall, "qvel_dcha_comm_to_remote_daemon"))) {
            DCHA_ERR("Failed to stop ha mgr");
            return -1;
        }
        char hb[8];
        if (!Ran(QLIBCExecl(kChroot, kChrootDir, kTool, kHbOption, HbTimeoutText(hb)))) {
            DCHA_ERR("Failed to prolong expander HB timeout to %s", hb);
            return -1;
        }
        return 0;
    }
    // Versions below 600 take no lock. From 600 on, the lock stays in *holder after a successful
    // return and marks the upgrade as running until QVELDCHABiosUpgradeEnd releases it.
    if (version < kVersion60) {
        // The active controller keeps running the pair; nothing to mark.
        if (DCHAGetLocalRole() == DCHA_ROLE_ACTIVE) return 0;
    } else if (DCHAFileLock(DCHA_LOCK_UPGRADE_BIOS, 0, holder) != 0) {
        DCHA_ERR("Failed to get lock, bios upgrade is in processing");
        return -1;
    }
    // A failure leaves the flag and the lock for the end call to undo.
    if (DCHABiosUpgradeStart() < 0) {
        DCHA_ERR("Failed to do bios upgrade start procedure");
        return -1;
    }
    return 0;
}

// Must get the same holder as the start call. Once the parameters are accepted, errors only set
// result instead of returning, so the lock is released even when undoing fails.
extern "C" int QVELDCHABiosUpgradeEnd(FILE **holder) {
    if (QLIBCConfSupportDualHead() != TRUE) {
        DCHA_ERR("Duocontrol HA is not supported on this model");
        Release(holder);
        return -1;
    }
    if (holder == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    int result = 0;
    int version = 0;
    if (GetSysVersion(&version) != 0) {
        DCHA_ERR("Failed to get system version");
        result = -1;
    } else if (ChrootEnvironment()) {
        // Mirrors the start: from 600 on, the tool has its own end procedure; below that, the
        // manager daemon stopped at the start is launched again, detached.
        if (version >= kVersion60) {
            if (!Ran(QLIBCExecl(kChroot, kChrootDir, kTool, "--bios-upgrade-end"))) {
                DCHA_ERR("Failed to do bios upgrade end procedure");
                result = -1;
            }
        } else if (QLIBCProcExecl(kChroot, kDetached, kChrootDir, kDaemon, "junior_stage",
                                  static_cast<char *>(nullptr)) != 0) {
            DCHA_ERR("Failed to start ha mgr");
            result = -1;
        }
    } else if (version < kVersion60 && DCHAGetLocalRole() == DCHA_ROLE_ACTIVE) {
        // The start call returned early for this role without making a flag, so there is nothing
        // to remove, and the call is reported as misplaced.
        DCHA_ERR("Local role is active, should not be here");
        result = -1;
    } else if (DCHARemoveBiosUpgradeFlag() != 0) {
        DCHA_ERR("Failed to do bios upgrade end procedure");
        result = -1;
    }
    Release(holder);
    return result;
}

// The reboot replacement: "/sbin/reboot" becomes the updater, which powers
// the machine off after programming the next automatic power-on.
#include "updater_reboot.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../core/hw/hw_internal.hpp"
#include "qvel/disk.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/reboot.h"

namespace updt::reboot {
// Swaps the reboot tool for the updater and back, and does the updater's work when it is started
// under the name reboot. UPDTReplaceRebootTools sets the real tool aside as kKeptTool, which
// UPDTRestoreRebootTools needs to undo the swap. UPDTRebootMain has UPDTPrepareShutdown stop the
// event daemon, read a clock, pass it through NextPowerOn and store the schedule, and powers off
// only if that succeeded. RunningSystem decides whether poweroff and halt are swapped too, and
// which clock is read.
ClockTime NextPowerOn(int hour, int minute, int second, int leadMinutes) {
    // 23:58:45 with a lead of 2 gives 58 + 2 + 1 = 61, so minute 1 of hour 24, which becomes
    // 00:01. One subtraction of 60 is enough for the leads of 1 and 2 used below.
    int m = minute + leadMinutes + (second > 29 ? 1 : 0);
    int h = hour;
    if (m > 59) {
        m -= 60;
        ++h;
    }
    if (h > 23) h = 0;
    return ClockTime{h, m};
}
}  // namespace updt::reboot

namespace {
const std::string kKeptTool = std::string(UPDT_REBOOT_TOOL) + ".bak";

// "/initrd" present: a running system, not the installer environment.
bool RunningSystem() {
    struct stat st;
    return stat("/initrd", &st) == 0;
}

bool Exists(const std::string &path) {
    struct stat st;
    // lstat looks at the name itself, so a backup that is a symbolic link counts even when its
    // target is gone.
    return lstat(path.c_str(), &st) == 0;
}

int Run(const std::string &cmd) { return updt::RunShell(cmd.c_str()); }
}  // namespace

extern "C" int UPDTReplaceRebootTools(void) {
    try {
        if (rename(UPDT_REBOOT_TOOL, kKeptTool.c_str()) != 0) {
            QLOG_ERR("failed to backup reboot binary.");
            return -1;
        }
        if (RunningSystem()) {
            // Unlinking drops the name itself, so cp makes a new file instead of writing through a
            // link that stood there. A tool that is already missing counts as a failure.
            if (unlink(UPDT_POWEROFF_TOOL) != 0) {
                QLOG_ERR("failed to remove original poweroff.");
                return -1;
            }
            if (unlink(UPDT_HALT_TOOL) != 0) {
                QLOG_ERR("failed to remove original halt.");
                return -1;
            }
            // The source is the kept tool, so the rename above has to come first; the reboot path
            // is about to hold the updater.
            int rc = Run(qvel::ShellFormat("/bin/cp -af %s %s", kKeptTool, UPDT_POWEROFF_TOOL));
            if (rc != 0) {
                QLOG_ERR("failed to create new poweroff.");
                return rc;
            }
            rc = Run(qvel::ShellFormat("/bin/cp -af %s %s", kKeptTool, UPDT_HALT_TOOL));
            if (rc != 0) {
                QLOG_ERR("failed to create new halt.");
                return rc;
            }
        }
        int rc = Run(qvel::ShellFormat("/bin/cp -af updater %s", UPDT_REBOOT_TOOL));
        if (rc != 0) {
            QLOG_ERR("failed to create new reboot.");
            return rc;
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

extern "C" int UPDTRestoreRebootTools(void) {
    try {
        // Checked before anything is removed, or reboot would be deleted with nothing to put in
        // its place.
        if (!Exists(kKeptTool)) {
            QLOG_ERR("backup file does not exist.");
            return -1;
        }
        if (unlink(UPDT_REBOOT_TOOL) != 0) {
            QLOG_ERR("failed to remove replaced reboot.");
            return -1;
        }
        if (rename(kKeptTool.c_str(), UPDT_REBOOT_TOOL) != 0) {
            QLOG_ERR("failed to restore reboot binary.");
            return -1;
        }
        if (RunningSystem()) {
            if (unlink(UPDT_POWEROFF_TOOL) != 0) {
                QLOG_ERR("failed to remove replaced poweroff.");
                return -1;
            }
            if (unlink(UPDT_HALT_TOOL) != 0) {
                QLOG_ERR("failed to remove replaced halt.");
                return -1;
            }
            // ln without -f refuses an existing name, which is why both tools are unlinked first.
            int rc = Run(qvel::ShellFormat("/bin/ln -s %s %s", UPDT_REBOOT_TOOL, UPDT_POWEROFF_TOOL));
            if (rc != 0) {
                QLOG_ERR("failed to restore poweroff.");
                return rc;
            }
            rc = Run(qvel::ShellFormat("/bin/ln -s %s %s", UPDT_REBOOT_TOOL, UPDT_HALT_TOOL));
            if (rc != 0) {
                QLOG_ERR("failed to restore halt.");
                return rc;
            }
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

extern "C" int UPDTRebootMain(const char *argv0) {
    if (argv0 == nullptr) {
        QLOG_ERR("Invalid parameter.");
        return -1;
    }
    const char *slash = std::strrchr(argv0, '/');
    const char *name = slash != nullptr ? slash + 1 : argv0;
    // "/sbin/reboot" and plain "reboot" both match. Another name returns 1, while 0 means the call
    // was handled here, even if the preparation failed.
    if (std::strcmp(name, "reboot") != 0) return 1;
    // Without a stored schedule the machine would stay off, so a failed preparation skips the
    // power-off.
    if (UPDTPrepareShutdown() == 0) updt::RunShell(UPDT_POWEROFF_TOOL);
    return 0;
}

extern "C" int UPDTPrepareShutdown(void) {
    int pid = QLIBCProcPidFileRead(UPDT_EVENT_DAEMON_PID_FILE);
    // kill with a pid of 0 or below would signal a whole group of processes, so such values skip
    // this block.
    if (pid > 0) {
        bool alive = true;
        for (int left = 5; left >= 1; --left) {
            if (!QLIBCProcAlive(pid)) {
                alive = false;
                break;
            }
            QLOG_ERR("Waiting for brixd terminatation --- %d", left);
            sleep(1);
        }
        // Asked once more because the daemon may have ended during the last one-second sleep.
        if (alive && QLIBCProcAlive(pid)) {
            QLOG_ERR("Send SIGKILL to Brixd");
            kill(pid, SIGKILL);
            sleep(3);
        }
    }

    int hour, minute, second, lead;
    if (RunningSystem()) {
        time_t now = time(nullptr);
        struct tm tmNow;
        if (localtime_r(&now, &tmNow) == nullptr) {
            QLOG_ERR("Failed to get current time.");
            return -1;
        }
        hour = tmNow.tm_hour;
        minute = tmNow.tm_min;
        second = tmNow.tm_sec;
        lead = 2;
    } else {
        qvel::UniqueFd fd(QVELBiosDeviceOpen());
        if (!fd) {
            QLOG_ERR("Failed to get device.");
            return -1;
        }
        unsigned char clock[7] = {};
        if (qvel::hw::Devices().ioctl(fd.get(), BIOS_IOC_CLOCK_GET, clock) < 0) {
            QLOG_ERR("Failed to get current time.");
            return -1;
        }
        // A clock outside its ranges would program a time that does not exist.
        if (clock[0] > 59 || clock[1] > 59 || clock[2] > 23) {
            QLOG_ERR("Failed to get current time.");
            return -1;
        }
        second = clock[0];
        minute = clock[1];
        hour = clock[2];
        lead = 1;
    }

    // For seconds 0 to 59, a lead of 1 puts the power-on 31 to 90 seconds ahead: 12:00:29 gives
    // 12:01, 12:00:30 gives 12:02. A lead of 2 adds a minute.
    updt::reboot::ClockTime at = updt::reboot::NextPowerOn(hour, minute, second, lead);
    POWER_ON_SCHEDULE schedule;
    std::memset(&schedule, 0, sizeof(schedule));
    schedule.nEntries = 1;
    schedule.bEnabled = 1;
    schedule.rgEntry[0].ucHour = static_cast<unsigned char>(at.hour);
    schedule.rgEntry[0].ucMinute = static_cast<unsigned char>(at.minute);
    // NextPowerOn returns no date, so an entry that wrapped past midnight must not be tied to
    // today's weekday.
    schedule.rgEntry[0].ucWeekdays = 0x7F;
    if (QVELExternalAutoPowerOnHwSet(&schedule) < 0) {
        QLOG_ERR("Failed to set next power-on. please do it manually.");
        return -1;
    }
    return 0;
}

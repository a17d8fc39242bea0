/*
 * Exercises the shutdown preparation, the program that acts as "reboot", and the swapping of the
 * system's reboot tools. Fake devices record the ioctls, from which the tests read back the
 * power-on schedule, while the sandbox supplies the log, the recorded sleeps and the counts of
 * tool calls. The directory /initrd selects the behaviour: present means a running system, absent
 * the installer. Because files and logs outlive a single test, the fixtures rebuild that state
 * before each one.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fakes/fake_devices.hpp"
#include "qvel/disk.h"
#include "support/sandbox.hpp"
#include "updater/reboot.h"
#include "updater_reboot.hpp"

namespace {
using Texts = std::vector<std::string>;

// The lead is in whole minutes and is added to the clock time; the expected values are the hour
// and minute after any carry.
struct PowerOnCase {
    int hour, minute, second, lead;
    int wantHour, wantMinute;
};

// The result is the clock minute plus the lead, plus one more when the seconds exceed 29. So
// 10:58:45 with lead 2 gives minute 58 + 2 + 1 = 61, which is 11:01, and 23:58:30 with lead 1
// gives 24:00, which wraps to 0:00.
TEST(RebootPowerOnTime, LeadSecondsAndWraps) {
    const PowerOnCase cases[] = {
        {10, 58, 45, 2, 11, 1},  // running system, seconds above 29 add a minute
        {23, 59, 10, 2, 0, 1},   // wraps past midnight
        {10, 58, 10, 1, 10, 59}, // installer environment
        {10, 58, 29, 1, 10, 59}, // 29 seconds add nothing
        {10, 58, 30, 1, 11, 0},
        {23, 58, 30, 1, 0, 0},
    };
    for (const auto &c : cases) {
        auto at = updt::reboot::NextPowerOn(c.hour, c.minute, c.second, c.lead);
        EXPECT_EQ(at.hour, c.wantHour) << c.hour << ":" << c.minute << ":" << c.second;
        EXPECT_EQ(at.minute, c.wantMinute) << c.hour << ":" << c.minute << ":" << c.second;
    }
}

class RebootSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first because the calls below change absolute paths such as /initrd. A fatal
        // failure here ends SetUp, and the test body is then skipped.
        ASSERT_TRUE(sandbox::Inside());
        // A fixed zone makes localtime_r independent of the machine's settings; tzset applies the
        // change to this process.
        setenv("TZ", "UTC0", 1);
        tzset();
        sandbox::MakeDirs("/initrd");
        sandbox::MakeDirs("/var/run");
        sandbox::ClearSyslog();
        sandbox::ClearSleeps();
    }
    // The schedule records the BIOS device received.
    static std::vector<POWER_ON_SCHEDULE> Schedules(const fakes::FakeDevices &dev) {
        std::vector<POWER_ON_SCHEDULE> out;
        for (const auto &io : dev.Ioctls()) {
            // Other requests, such as reading the clock, are recorded in the same list and must
            // not be counted as schedules.
            if (io.request != BIOS_IOC_POWER_SCHEDULE_SET) continue;
            POWER_ON_SCHEDULE s;
            // The recorded argument is a plain byte buffer, so it is copied into a real structure
            // instead of being read through a cast pointer. It has to hold at least sizeof(s)
            // bytes.
            std::memcpy(&s, io.arg.data(), sizeof(s));
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(RebootSandbox, InstallerTakesTheBiosClockWithOneMinuteLead) {
    // Undoes the directory made by SetUp, which switches the code under test to its installer
    // behaviour.
    sandbox::RemoveAll("/initrd");
    fakes::FakeDevices dev;
    dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
    // The reply starts with seconds, minutes and hours, so this clock reads 10:58:10. Ten seconds
    // add nothing, and the installer's lead of one minute gives the 10:59 expected below.
    dev.SetIoctl(QVEL_BIOS_DEVICE_PATH, BIOS_IOC_CLOCK_GET, 0, 0, {10, 58, 10, 0, 0, 0, 0});
    ASSERT_EQ(UPDTPrepareShutdown(), 0);
    auto s = Schedules(dev);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].nEntries, 1);
    EXPECT_NE(s[0].bEnabled, 0);
    EXPECT_EQ(s[0].rgEntry[0].ucHour, 10);
    EXPECT_EQ(s[0].rgEntry[0].ucMinute, 59);
    // The seven low bits are set, one for each day of the week, so the entry does not depend on
    // the date.
    EXPECT_EQ(s[0].rgEntry[0].ucWeekdays, 0x7F);
    EXPECT_TRUE(sandbox::Sleeps().empty());  // no event daemon
}

TEST_F(RebootSandbox, InstallerClockFailuresProgramNothing) {
    sandbox::RemoveAll("/initrd");
    struct Case {
        int result;
        std::vector<unsigned char> reply;
    };
    // In turn: the ioctl itself fails, the seconds are 75, and the hour is 24. The last two calls
    // succeed, so only a range check on the reply can reject them.
    const Case cases[] = {{-1, {}}, {0, {75, 10, 3, 0, 0, 0, 0}}, {0, {1, 10, 24, 0, 0, 0, 0}}};
    for (const auto &c : cases) {
        // Without this the message of an earlier case would satisfy the check for a later one.
        sandbox::ClearSyslog();
        fakes::FakeDevices dev;
        dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
        dev.SetIoctl(QVEL_BIOS_DEVICE_PATH, BIOS_IOC_CLOCK_GET, c.result, EIO, c.reply);
        EXPECT_EQ(UPDTPrepareShutdown(), -1);
        EXPECT_TRUE(Schedules(dev).empty());
        EXPECT_TRUE(sandbox::SyslogContains("Failed to get current time."));
    }
    fakes::FakeDevices none;  // no BIOS device at all
    EXPECT_EQ(UPDTPrepareShutdown(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get device."));
}

TEST_F(RebootSandbox, RunningSystemTakesTheSystemClockWithTwoMinutesLead) {
    fakes::FakeDevices dev;
    dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
    // Computes the expected minute of the day from the system clock with the same function the
    // first test covers, so only the choice of clock and lead is at stake here.
    auto expectAt = [] {
        time_t now = time(nullptr);
        struct tm t;
        localtime_r(&now, &t);
        auto at = updt::reboot::NextPowerOn(t.tm_hour, t.tm_min, t.tm_sec, 2);
        return at.hour * 60 + at.minute;
    };
    int before = expectAt();
    ASSERT_EQ(UPDTPrepareShutdown(), 0);
    int after = expectAt();
    auto s = Schedules(dev);
    ASSERT_EQ(s.size(), 1u);
    int got = s[0].rgEntry[0].ucHour * 60 + s[0].rgEntry[0].ucMinute;
    // The clock may pass a rounding point during the call, so both neighbours count. At 10:58:29
    // the expectation is 11:00, or 660, and one second later it is 11:01, or 661.
    EXPECT_TRUE(got == before || got == after) << got;
    // The BIOS device is present and could answer, yet its clock must not be asked on a running
    // system.
    for (const auto &io : dev.Ioctls()) EXPECT_NE(io.request, BIOS_IOC_CLOCK_GET);
}

TEST_F(RebootSandbox, ScheduleRefusedFails) {
    fakes::FakeDevices dev;
    dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
    // Only setting the schedule is made to fail. No clock reply is needed, because /initrd exists
    // and the time comes from the system.
    dev.SetIoctl(QVEL_BIOS_DEVICE_PATH, BIOS_IOC_POWER_SCHEDULE_SET, -1, EIO);
    EXPECT_EQ(UPDTPrepareShutdown(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to set next power-on. please do it manually."));
}

TEST_F(RebootSandbox, EventDaemonThatStaysIsKilledAfterFiveWaits) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The loop is needed because pause returns after a handled signal; the child must not end
        // by itself.
        for (;;) pause();
    }
    sandbox::WriteFile(UPDT_EVENT_DAEMON_PID_FILE, std::to_string(child) + "\n");
    fakes::FakeDevices dev;
    dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
    EXPECT_EQ(UPDTPrepareShutdown(), 0);
    int status = 0;
    // The child belongs to this test, so it has to be collected here; its status then proves that
    // SIGKILL ended it and not a normal exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Five waits of one second match the countdown from 5 to 1 checked below; the single wait of
    // three seconds comes after them.
    EXPECT_EQ(sandbox::Sleeps(), (Texts{"sleep 1", "sleep 1", "sleep 1", "sleep 1", "sleep 1", "sleep 3"}));
    for (int left = 5; left >= 1; --left)
        EXPECT_TRUE(sandbox::SyslogContains("Waiting for brixd terminatation --- " + std::to_string(left)));
    EXPECT_TRUE(sandbox::SyslogContains("Send SIGKILL to Brixd"));
    EXPECT_EQ(Schedules(dev).size(), 1u);
}

TEST_F(RebootSandbox, EventDaemonGoneMeansNoWait) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // The child must be collected before its number goes into the file. An ended but uncollected
    // process still accepts signal 0 and would look alive.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    sandbox::WriteFile(UPDT_EVENT_DAEMON_PID_FILE, std::to_string(child) + "\n");
    fakes::FakeDevices dev;
    dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
    EXPECT_EQ(UPDTPrepareShutdown(), 0);
    EXPECT_TRUE(sandbox::Sleeps().empty());
    EXPECT_FALSE(sandbox::SyslogContains("Waiting for brixd"));
}

// What follows the last slash must be exactly "reboot". That rules out "reboot2", "xreboot" and
// "/sbin/reboot/x", whose last part is "x". A null name gives -1, another name 1, and a match 0.
TEST_F(RebootSandbox, MainActsOnlyUnderTheNameReboot) {
    sandbox::InstallFake(UPDT_POWEROFF_TOOL);
    fakes::FakeDevices dev;
    dev.AddPlain(QVEL_BIOS_DEVICE_PATH);
    EXPECT_EQ(UPDTRebootMain(nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Invalid parameter."));
    for (const char *name : {"updater", "/sbin/reboot.bak", "reboot2", "/sbin/reboot/x", "xreboot"})
        EXPECT_EQ(UPDTRebootMain(name), 1) << name;
    EXPECT_EQ(sandbox::FakeCallCount(UPDT_POWEROFF_TOOL), 0);
    // The other names must not reach the BIOS device either, so the single schedule counted below
    // belongs to the first matching call.
    EXPECT_TRUE(dev.Ioctls().empty());

    EXPECT_EQ(UPDTRebootMain("/sbin/reboot"), 0);
    EXPECT_EQ(sandbox::FakeCallCount(UPDT_POWEROFF_TOOL), 1);
    EXPECT_EQ(Schedules(dev).size(), 1u);
    EXPECT_EQ(UPDTRebootMain("reboot"), 0);
    EXPECT_EQ(sandbox::FakeCallCount(UPDT_POWEROFF_TOOL), 2);
}

TEST_F(RebootSandbox, MainDoesNotPowerOffWhenThePreparationFails) {
    sandbox::InstallFake(UPDT_POWEROFF_TOOL);
    fakes::FakeDevices dev;  // no BIOS device: the schedule cannot be set
    // The result is 0 even though nothing was powered off, so it shows only that the name matched.
    // The call count is what tells the two outcomes apart.
    EXPECT_EQ(UPDTRebootMain("/sbin/reboot"), 0);
    EXPECT_EQ(sandbox::FakeCallCount(UPDT_POWEROFF_TOOL), 0);
}

// Lays out the tools as the swap expects them: a regular reboot file, with poweroff and halt as
// links to it, and no backup yet. The replacement is taken from the working directory, hence the
// change to /tmp/patch.
class RebootTools : public RebootSandbox {
protected:
    void SetUp() override {
        RebootSandbox::SetUp();
        sandbox::RemoveAll("/sbin/reboot.bak");
        sandbox::RemoveAll(UPDT_REBOOT_TOOL);  // may be a link to another tool
        sandbox::WriteFile(UPDT_REBOOT_TOOL, "system reboot\n", 0755);
        for (const char *t : {UPDT_POWEROFF_TOOL, UPDT_HALT_TOOL}) {
            sandbox::RemoveAll(t);
            sandbox::Symlink(UPDT_REBOOT_TOOL, t);
        }
        sandbox::MakeDirs("/tmp/patch");
        sandbox::WriteFile("/tmp/patch/updater", "the updater\n", 0755);
        ASSERT_EQ(chdir("/tmp/patch"), 0);
    }
    // Returns the link's target, or an empty string for a regular or missing file. readlink adds
    // no terminating zero, so the string is built from the returned length.
    static std::string LinkOf(const char *path) {
        char buf[256];
        ssize_t n = readlink(path, buf, sizeof(buf));
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    }
};

// poweroff and halt start out as links to reboot, so replacing reboot alone would make them run
// the updater too. They become copies of the old tool first, and the restore turns them back into
// links and removes the backup.
TEST_F(RebootTools, ReplaceAndRestoreOnARunningSystem) {
    ASSERT_EQ(UPDTReplaceRebootTools(), 0);
    EXPECT_EQ(sandbox::ReadFile(UPDT_REBOOT_TOOL), "the updater\n");
    EXPECT_EQ(sandbox::ReadFile("/sbin/reboot.bak"), "system reboot\n");
    for (const char *t : {UPDT_POWEROFF_TOOL, UPDT_HALT_TOOL}) {
        EXPECT_EQ(LinkOf(t), "") << t;  // copies, not links
        EXPECT_EQ(sandbox::ReadFile(t), "system reboot\n") << t;
    }

    ASSERT_EQ(UPDTRestoreRebootTools(), 0);
    EXPECT_EQ(sandbox::ReadFile(UPDT_REBOOT_TOOL), "system reboot\n");
    EXPECT_FALSE(sandbox::Exists("/sbin/reboot.bak"));
    for (const char *t : {UPDT_POWEROFF_TOOL, UPDT_HALT_TOOL}) EXPECT_EQ(LinkOf(t), UPDT_REBOOT_TOOL) << t;
}

TEST_F(RebootTools, InstallerLeavesPoweroffAndHaltAlone) {
    sandbox::RemoveAll("/initrd");
    ASSERT_EQ(UPDTReplaceRebootTools(), 0);
    EXPECT_EQ(sandbox::ReadFile(UPDT_REBOOT_TOOL), "the updater\n");
    // In the installer the links stay, so until the restore both names lead to the updater as
    // well.
    for (const char *t : {UPDT_POWEROFF_TOOL, UPDT_HALT_TOOL}) EXPECT_EQ(LinkOf(t), UPDT_REBOOT_TOOL);
    ASSERT_EQ(UPDTRestoreRebootTools(), 0);
    EXPECT_EQ(sandbox::ReadFile(UPDT_REBOOT_TOOL), "system reboot\n");
    for (const char *t : {UPDT_POWEROFF_TOOL, UPDT_HALT_TOOL}) EXPECT_EQ(LinkOf(t), UPDT_REBOOT_TOOL);
}

TEST_F(RebootTools, Failures) {
    // Nothing kept: restore refuses before touching anything.
    EXPECT_EQ(UPDTRestoreRebootTools(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("backup file does not exist."));
    EXPECT_EQ(sandbox::ReadFile(UPDT_REBOOT_TOOL), "system reboot\n");

    // No updater in the working directory: cp's exit code comes back.
    sandbox::RemoveAll("/tmp/patch/updater");
    int rc = UPDTReplaceRebootTools();
    // A positive value is the exit code of the copy command, as opposed to the -1 returned when
    // the backup step fails.
    EXPECT_GT(rc, 0);
    EXPECT_TRUE(sandbox::SyslogContains("failed to create new reboot."));

    // No reboot tool to keep.
    sandbox::RemoveAll(UPDT_REBOOT_TOOL);
    // The failed replacement above may have left a backup, so it is removed as well and the last
    // call starts with neither file.
    sandbox::RemoveAll("/sbin/reboot.bak");
    EXPECT_EQ(UPDTReplaceRebootTools(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("failed to backup reboot binary."));
}
}  // namespace

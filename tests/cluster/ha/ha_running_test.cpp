// HA running and role tests over the flag files and the system information
// keys, and the library's log line, inside the appliance sandbox.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "qvel/ha.h"
#include "support/sandbox.hpp"

namespace {

// Checks how the library decides whether HA runs, whether this node is active and whether corosync
// is alive, and what it logs on failure. Flag files are consulted before the configuration keys,
// and they count only as regular files owned by root. A negative answer can itself create the
// not-running flag, which then decides later calls, so tests that ask repeatedly have to remove
// it. The table test crosses flag kinds with key values; the other tests walk through sequences
// and log records.
constexpr const char *kRunning = "/tmp/.ha.running";
constexpr const char *kNotRunning = "/tmp/.ha.not.running";
constexpr const char *kRoleActive = "/tmp/ha_role_active";
constexpr const char *kDefaults = "/etc.defaults/qvelinfo.conf";
constexpr const char *kInfo = "/etc/qvelinfo.conf";

// How a flag file is there: root's own file, another user's, a link to a
// root file, a link to nowhere.
enum class Flag { None, Root, User, Link, Dangling };

// None creates nothing and does not remove an existing file. The function has to return void
// because ASSERT_EQ leaves it with a plain return.
void MakeFlag(const char *path, Flag kind) {
    switch (kind) {
    case Flag::None:
        break;
    case Flag::Root:
        sandbox::WriteFile(path, "");
        break;
    case Flag::User:
        sandbox::WriteFile(path, "");
        // The file is written by root first and then given away, so only its owner differs from a
        // valid flag.
        ASSERT_EQ(chown(path, 1000, 1000), 0);
        break;
    case Flag::Link:
        // The target is a regular file owned by root, so a check that followed the link would
        // accept it. Only looking at the link itself rejects it.
        sandbox::WriteFile("/etc/flag_target", "");
        sandbox::Symlink("/etc/flag_target", path);
        break;
    case Flag::Dangling:
        // The target must not exist beforehand: opening the flag for creation through the link
        // would make it appear, and the table test looks for exactly that.
        sandbox::Symlink("/etc/ha_victim", path);
        break;
    }
}

bool RootNotRunningFlag() {
    struct stat st;
    // lstat keeps a link from passing as the flag, even when it points to a root file.
    return lstat(kNotRunning, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

class HaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests write below /etc and /tmp, so nothing may run outside the sandbox.
        ASSERT_TRUE(sandbox::Inside());
        sandbox::RemoveAll(kInfo);
        sandbox::ClearSyslog();
    }
    static void Keys(const char *supportHa, const char *runHa) {
        // A null value skips the write and leaves the file as it is; it does not delete it.
        if (supportHa != nullptr) sandbox::WriteFile(kDefaults, std::string("support_ha=\"") + supportHa + "\"\n");
        if (runHa != nullptr) sandbox::WriteFile(kInfo, std::string("runha=\"") + runHa + "\"\n");
    }
};

struct RunningCase {
    const char *name;
    Flag running;
    Flag notRunning;
    const char *supportHa;  // null: key file absent
    const char *runHa;
    int result;
    bool notRunningAfter;  // root's "/tmp/.ha.not.running" exists afterwards
};

// GoogleTest uses this to print a failing case by name instead of dumping its bytes.
std::ostream &operator<<(std::ostream &os, const RunningCase &c) { return os << c.name; }

class RunningTable : public HaTest, public ::testing::WithParamInterface<RunningCase> {};

TEST_P(RunningTable, Result) {
    const RunningCase &c = GetParam();
    MakeFlag(kRunning, c.running);
    MakeFlag(kNotRunning, c.notRunning);
    Keys(c.supportHa, c.runHa);
    EXPECT_EQ(HAIsRunning(), c.result);
    EXPECT_EQ(RootNotRunningFlag(), c.notRunningAfter);
    // Checked for each row, though only the dangling link could create this file.
    EXPECT_FALSE(sandbox::Exists("/etc/ha_victim")) << "created through a link";
}

// The rows fix the precedence: a valid running flag gives 1 even beside a not-running flag, a
// valid not-running flag gives 0 even with both keys on, and without either flag both keys must be
// yes in any letter case. A 0 from the keys leaves root's not-running flag behind, except where a
// dangling link occupies its path. The last argument turns the row names into test names, which
// must be unique and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ha, RunningTable,
    ::testing::Values(
        RunningCase{"KeysOn", Flag::None, Flag::None, "yes", "yes", 1, false},
        RunningCase{"KeysCaseless", Flag::None, Flag::None, "YES", "Yes", 1, false},
        RunningCase{"RunhaOffLeavesFlag", Flag::None, Flag::None, "yes", "no", 0, true},
        RunningCase{"NoSupport", Flag::None, Flag::None, "no", "yes", 0, true},
        RunningCase{"NoKeyFiles", Flag::None, Flag::None, nullptr, nullptr, 0, true},
        RunningCase{"RunningFlag", Flag::Root, Flag::None, nullptr, nullptr, 1, false},
        RunningCase{"RunningFlagBeatsNotRunning", Flag::Root, Flag::Root, nullptr, nullptr, 1, true},
        RunningCase{"NotRunningFlagBeatsKeys", Flag::None, Flag::Root, "yes", "yes", 0, true},
        RunningCase{"RunningFlagOfOtherUserIgnored", Flag::User, Flag::None, "no", "no", 0, true},
        RunningCase{"RunningFlagLinkIgnored", Flag::Link, Flag::None, "no", "no", 0, true},
        RunningCase{"NotRunningOfOtherUserIgnored", Flag::None, Flag::User, "yes", "yes", 1, false},
        RunningCase{"NotRunningLinkIgnored", Flag::None, Flag::Link, "yes", "yes", 1, false},
        RunningCase{"NoCreationThroughALink", Flag::None, Flag::Dangling, "no", "no", 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HaTest, NotRunningFlagIsSticky) {
    Keys("yes", "no");
    EXPECT_EQ(HAIsRunning(), 0);
    ASSERT_TRUE(RootNotRunningFlag());
    // Both keys are on now, but the flag left by the first call still decides. Only removing it
    // lets the keys be read again.
    Keys("yes", "yes");
    EXPECT_EQ(HAIsRunning(), 0);
    sandbox::RemoveAll(kNotRunning);
    EXPECT_EQ(HAIsRunning(), 1);
    EXPECT_FALSE(sandbox::Exists(kNotRunning));
}

TEST_F(HaTest, RoleActive) {
    // The role flag counts only while HA runs and follows the same ownership and link rules as the
    // other flags.
    struct {
        Flag running, role;
        int result;
    } cases[] = {
        {Flag::Root, Flag::Root, 1},
        {Flag::None, Flag::Root, 0},  // role flag left over while HA is off
        {Flag::Root, Flag::None, 0},
        {Flag::Root, Flag::User, 0},
        {Flag::Root, Flag::Link, 0},
    };
    for (const auto &c : cases) {
        // All three flags are cleared because rows share one sandbox, and a row with HA off can
        // leave a not-running flag for the next one.
        sandbox::RemoveAll(kRunning);
        sandbox::RemoveAll(kNotRunning);
        sandbox::RemoveAll(kRoleActive);
        MakeFlag(kRunning, c.running);
        MakeFlag(kRoleActive, c.role);
        EXPECT_EQ(HAIsRoleActive(), c.result) << static_cast<int>(c.running) << "/" << static_cast<int>(c.role);
    }
}

TEST_F(HaTest, CorosyncAlive) {
    constexpr const char *kPidFile = "/var/run/corosync.pid";
    sandbox::MakeDirs("/var/run");
    EXPECT_EQ(HAIsCorosyncAlive(), 0);

    // The test process stands in for the daemon: a pid that exists is enough.
    sandbox::WriteFile(kPidFile, std::to_string(getpid()) + "\n");
    EXPECT_EQ(HAIsCorosyncAlive(), 1);

    pid_t child = fork();
    // _exit ends the child without running the exit handlers inherited from the test process.
    if (child == 0) _exit(0);
    // The child has to be reaped first, since a zombie still holds its pid and could count as
    // alive.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    sandbox::WriteFile(kPidFile, std::to_string(child) + "\n");
    EXPECT_EQ(HAIsCorosyncAlive(), 0);

    // Text that is not a number gives 0, as a missing pid file does.
    sandbox::WriteFile(kPidFile, "corosync\n");
    EXPECT_EQ(HAIsCorosyncAlive(), 0);
}

TEST_F(HaTest, LogLineFormat) {
    HALog(LOG_NOTICE, "[HA-%s] %s:%d: text %d", "NOTICE", "util", 7, 42);
    char buf[4];
    // The null buffer makes the call fail and adds the second log record checked below.
    EXPECT_EQ(HASnprintf(nullptr, sizeof(buf), "%s", "x"), -1);

    auto records = sandbox::SyslogRecords();
    ASSERT_EQ(records.size(), 2u);
    // The caller passes just the level; the user facility is added on the way to the log.
    EXPECT_EQ(records[0].priority, LOG_USER | LOG_NOTICE);
    EXPECT_EQ(records[0].message, "[HA-NOTICE] util:7: text 42");
    EXPECT_NE(records[0].raw.find("[" + std::to_string(getpid()) + "]"), std::string::npos) << "LOG_PID";
    EXPECT_EQ(records[1].priority, LOG_USER | LOG_ERR);
    // The whole message must match, so an error made inside the library carries its source file,
    // line and text and nothing more.
    EXPECT_TRUE(std::regex_match(records[1].message, std::regex(R"(\[HA-ERROR\] [a-z_]+\.cpp:[0-9]+: Invalid argument)")))
        << records[1].message;
}

TEST_F(HaTest, EnvAndSnprintfFailuresAreLogged) {
    std::string value;
    EXPECT_EQ(HAGetEnvString("", value), -1);
    // The variable is set, but its 5000 characters do not fit, so the failure comes from the
    // formatting step and not from the lookup.
    ASSERT_EQ(setenv("QVEL_HA_LONG", std::string(5000, 'x').c_str(), 1), 0);
    EXPECT_EQ(HAGetEnvString("QVEL_HA_LONG", value), -1);
    std::string path;
    EXPECT_FALSE(HAGetExePath(999999, path));
    auto messages = sandbox::SyslogMessages();
    // Each of the three failures logs exactly one record, in call order.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("[HA-ERROR] "), std::string::npos);
    EXPECT_NE(messages[0].find(": Bad parameter"), std::string::npos);
    EXPECT_NE(messages[1].find(": Failed to do HASnprintf"), std::string::npos);
    EXPECT_NE(messages[2].find(": readlink() failed on /proc/999999/exe: No such file or directory"),
              std::string::npos);
}

}  // namespace

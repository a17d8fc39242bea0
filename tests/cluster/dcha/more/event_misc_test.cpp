// Event filters, own priority and console output.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qvel/dcha.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
// Checks table lookups for event ids and hardware event names, the setting of this process's cpu,
// io and oom values, and the writing of one line to the console. The lookups depend on their
// argument alone. The priority and console tests first assert that they run in the sandbox,
// because they change the live process and entries under /dev. Where log messages are counted, the
// log is cleared before the call, so the counts belong to that test.
TEST(DchaEvents, ListedIds) {
    struct Case {
        // The id is compared in full width: 0x113450001 has the same low 32 bits as the listed
        // 0x13450001 and must still be unlisted, so a lookup that narrows the id fails here.
        uint64_t id;
        BOOL listed;
    } cases[] = {
        {0x13450001, TRUE}, {0x13450022, TRUE},  {0x13450010, TRUE},  {0x13450000, FALSE},
        {0x13450023, FALSE}, {0x1110000A, TRUE}, {0x11600052, TRUE},  {0x11600053, FALSE},
        {0x13300056, TRUE}, {0, FALSE},          {~0ull, FALSE},      {0x113450001ull, FALSE},
    };
    for (const Case &c : cases) EXPECT_EQ(DCHAIsListedEventId(c.id), c.listed) << std::hex << c.id;
}

TEST(DchaEvents, ListedHardwareEventsAreCaseSensitive) {
    EXPECT_EQ(DCHAIsListedHardwareEvent("CpuFanStop"), TRUE);
    EXPECT_EQ(DCHAIsListedHardwareEvent("EboxLinkFail"), TRUE);
    EXPECT_EQ(DCHAIsListedHardwareEvent("RedundantPowerRecoveredProvide"), TRUE);
    EXPECT_EQ(DCHAIsListedHardwareEvent("cpufanstop"), FALSE);
    EXPECT_EQ(DCHAIsListedHardwareEvent("CpuFanStop "), FALSE);
    EXPECT_EQ(DCHAIsListedHardwareEvent(""), FALSE);
    // An unknown or empty name is an ordinary FALSE and leaves the error at success. The null
    // pointer also gives FALSE, so a caller can tell the two apart by the error code alone.
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    EXPECT_EQ(DCHAIsListedHardwareEvent(nullptr), FALSE);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

int IoPriority() { return static_cast<int>(::syscall(SYS_ioprio_get, 1, static_cast<int>(::getpid()))); }

constexpr int kBestEffort4 = (2 << 13) | 4;
constexpr int kIdle = 3 << 13;

TEST(DchaPriority, AllThreeAreSet) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::ClearSyslog();
    // Raising the score needs no privilege the sandbox may lack.
    ASSERT_EQ(DCHASetOwnPriority(5, kBestEffort4, 100), 0);
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 5);
    EXPECT_EQ(IoPriority(), kBestEffort4);
    EXPECT_EQ(sandbox::ReadFile("/proc/self/oom_score_adj"), "100\n");
    EXPECT_TRUE(sandbox::SyslogMessages().empty());
}

TEST(DchaPriority, BadScoreStillSetsTheOthers) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::ClearSyslog();
    // The kernel accepts oom scores from -1000 to 1000, so 2000 is refused while 3 and the idle
    // class are valid. The -1 therefore means that some part failed, not that nothing changed.
    EXPECT_EQ(DCHASetOwnPriority(3, kIdle, 2000), -1);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 3);
    EXPECT_EQ(IoPriority(), kIdle);
    EXPECT_THAT(sandbox::SyslogMessages(),
                ::testing::Contains(::testing::MatchesRegex(R"(dcha_core_priority\.cpp:[0-9]+ Failed to set oom priority)")));
    EXPECT_EQ(sandbox::SyslogCount("Failed to set cpu priority"), 0);
    EXPECT_EQ(sandbox::SyslogCount("Failed to set io priority"), 0);
}

TEST(DchaPriority, BadIoPriorityIsReported) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::ClearSyslog();
    // Class 7 is no usable io class, so this one step fails; the score of 0 read back below shows
    // that it was still written.
    EXPECT_EQ(DCHASetOwnPriority(0, 7 << 13, 0), -1);
    EXPECT_EQ(sandbox::SyslogCount("Failed to set io priority"), 1);
    EXPECT_EQ(sandbox::ReadFile("/proc/self/oom_score_adj"), "0\n");
}

TEST(DchaConsole, WritesOneLine) {
    ASSERT_TRUE(sandbox::Inside());
    // The sandbox's /dev has no console device; a plain file stands in.
    sandbox::RemoveAll("/dev/console");
    sandbox::WriteFile("/dev/console", "");
    ASSERT_EQ(DCHAConsoleOutput("controller ready"), 0);
    EXPECT_EQ(sandbox::ReadFile("/dev/console"), "controller ready\n");
}

TEST(DchaConsole, FailuresAreReported) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::ClearSyslog();
    EXPECT_EQ(DCHAConsoleOutput(nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("Bad @param"), 1);
    sandbox::RemoveAll("/dev/console");
    EXPECT_EQ(DCHAConsoleOutput("x"), -1);
    EXPECT_EQ(sandbox::SyslogCount("Failed to open /dev/console"), 1);
    EXPECT_FALSE(sandbox::Exists("/dev/console"));  // not created as a file
    if (::access("/dev/full", W_OK) == 0) {
        // The full device opens normally but refuses data, which reaches the write failure rather
        // than the open failure tested above.
        sandbox::Symlink("/dev/full", "/dev/console");
        EXPECT_EQ(DCHAConsoleOutput("x"), -1);
        EXPECT_EQ(sandbox::SyslogCount("Failed to fprintf"), 1);
    }
}
}  // namespace

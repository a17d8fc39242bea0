// Functions of the frame that use fixed paths, called in-process inside the
// appliance sandbox.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "support/lock_holder.hpp"
#include "support/sandbox.hpp"
#include "updater/progress.h"
#include "updater/updater.h"

namespace {
using Texts = std::vector<std::string>;

using qvel::test::LockHolder;

// Records are written over the start of the file without cutting it off. Each one ends in six
// blanks, which cover the remains of a longer one.
TEST(UpdtProgressFile, FirstRecordCreatesTheFileAndShorterRecordsLeaveTheTail) {
    ASSERT_FALSE(sandbox::Exists("/tmp/update.progress"));
    EXPECT_EQ(UPDTSetProgress('P', 100), 0);
    EXPECT_EQ(UPDTSetProgress('C', 0), 0);
    // "P:100:" with its six blanks is 12 characters long and "C:0:" with six is 10, so two blanks
    // of the first record remain and eight follow the colon.
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "C:0:        ");
    EXPECT_EQ(UPDTSetProgress('P', 250), 0);
    // A value above 100 is cut to 100, while the negative one below passes unchanged because
    // failures are reported that way.
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "P:100:      ");
    EXPECT_EQ(UPDTSetProgress('A', -66), 0);
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "A:-66:      ");
}

TEST(UpdtProgressFile, LockHeldByAnotherProcessRetriesTwentyTimesThenGivesUp) {
    sandbox::WriteFile("/tmp/update.progress", "P:40:      ");
    sandbox::ClearSleeps();
    {
        // The lock is held until the end of this block, so the write after it succeeds at the
        // first try.
        LockHolder holder("/tmp/update.progress");
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(UPDTSetProgress('P', 60), -2);
        // One wait per failed try: twenty sleeps, then -2 with the old record untouched.
        EXPECT_EQ(sandbox::Sleeps(), Texts(20, "usleep 337"));
        EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "P:40:      ");
        sandbox::ClearSleeps();
        // Without the retry flag the writer does not wait at all.
        EXPECT_EQ(UPDTWriteStatusFile("/tmp/update.progress", "P:70:      ", 0), -2);
        EXPECT_TRUE(sandbox::Sleeps().empty());
    }
    EXPECT_EQ(UPDTSetProgress('P', 60), 0);
    EXPECT_TRUE(sandbox::Sleeps().empty());
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "P:60:      ");
}

TEST(UpdtProgressFile, FailedWriteIsMinusThree) {
    // Linux lets /dev/full be opened but fails each write with "no space left", so this reaches
    // the write error and not the open error.
    EXPECT_EQ(UPDTWriteStatusFile("/dev/full", "A:0:      ", 0), -3);
}

TEST(UpdtMessageFile, HoldsThePairAtItsHead) {
    sandbox::WriteFile("/tmp/update.message", "extramsg=\"an older and longer reason\"\n");
    EXPECT_EQ(UPDTSetMessage("extramsg", "short"), 0);
    // Only the first 16 characters count, the length of extramsg="short"; the tail of the longer
    // message may still follow.
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.message").substr(0, 16), "extramsg=\"short\"");
    sandbox::Symlink("/etc/victim", "/tmp/link");
    // A link is refused with -1, and its target must not be created through it.
    EXPECT_EQ(UPDTWriteStatusFile("/tmp/link", "x", 1), -1);
    EXPECT_FALSE(sandbox::Exists("/etc/victim"));
}

TEST(UpdtUpdateLog, LinesCarryTheLocalTimeAndATab) {
    // POSIX zone strings count westward, so -5:30 lies east of UTC.
    setenv("TZ", "XYZ-5:30", 1); // 5.5 hours east of UTC, no daylight saving
    tzset();
    std::time_t before = std::time(nullptr);
    UPDTWriteUpdateLog("first");
    UPDTWriteUpdateLog("second");
    std::time_t after = std::time(nullptr);
    // A null text adds no line. The pattern below has to match the whole file, so a third line
    // would fail it.
    UPDTWriteUpdateLog(nullptr);
    std::string log = sandbox::ReadFile("/var/log/qvelupdate.log");
    std::regex line("(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2})\tfirst\n"
                    "(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2})\tsecond\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m, line)) << log;
    // The stamp is the local time of the zone, between the two clock reads.
    std::vector<std::string> allowed;
    // The clock may tick between the calls, so the stamp of any second from before to after is
    // accepted.
    for (std::time_t t = before; t <= after; ++t) {
        // 5 * 3600 + 1800 = 19800 seconds; formatting the shifted time as UTC gives the zone's
        // local time without using its rules.
        std::time_t shifted = t + 5 * 3600 + 1800;
        std::tm utc {};
        gmtime_r(&shifted, &utc);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &utc);
        allowed.push_back(buf);
    }
    for (int i : {1, 2}) EXPECT_NE(std::find(allowed.begin(), allowed.end(), m[i].str()), allowed.end()) << m[i];
}

TEST(UpdtEfiPlatform, ByProductName) {
    const char *path = "/sys/class/dmi/id/product_name";
    sandbox::MakeDirs("/sys/class/dmi/id");
    // The name must match exactly, case included, after surrounding blanks are dropped, and only
    // the first line counts. In the last row 8 blanks and 7 letters make 15 characters, so the cut
    // at 14 loses the final letter.
    struct Row {
        const char *content;
        BOOL efi;
    } rows[] = {
        {"Zoduziv\n", TRUE},        {"  Zoduziv \t\n", TRUE}, {"Zoduziv", TRUE},
        {"Zoduziv2\n", FALSE},      {"zoduziv\n", FALSE},     {"", FALSE},
        {"\n", FALSE},              {"Other\nZoduziv\n", FALSE},
        {"        Zoduziv\n", FALSE}, // the name lies beyond the first 14 characters
    };
    for (auto &row : rows) {
        sandbox::WriteFile(path, row.content);
        EXPECT_EQ(UPDTIsEfiPlatform(), row.efi) << '"' << row.content << '"';
    }
    sandbox::RemoveAll(path);
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTIsEfiPlatform(), FALSE);
    EXPECT_TRUE(sandbox::SyslogContains("File not exist: /sys/class/dmi/id/product_name"));
}

TEST(UpdtExecute, JudgesTheShellByItsExitCode) {
    EXPECT_EQ(UPDTExecute("exit 0"), 0);
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTExecute("exit 3"), -1);
    EXPECT_TRUE(sandbox::SyslogContains("): failed to execute cmd=[exit 3], ret = 3"));
    EXPECT_TRUE(sandbox::SyslogContains("UPDTExecute("));
    // A shell killed by a signal is a failure, not exit code 0.
    EXPECT_EQ(UPDTExecute("kill -9 $$"), -1);
    // 137 is 128 plus signal number 9, the usual shell form for a killed process.
    EXPECT_TRUE(sandbox::SyslogContains("ret = 137"));
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTExecute(nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogLines().empty());
}

TEST(UpdtUnmount, QuotesThePathAndFollowsTheInstallKind) {
    sandbox::InstallFake("/usr/bin/umount", {sandbox::FakeAnswer(32)});
    // The blank and the semicolon must reach umount inside one argument; without quoting, the
    // shell would split the path and run the touch command.
    const char *path = "/tmp/a b; touch /tmp/x";
    gIsNetworkInstall = 0;
    EXPECT_EQ(UPDTUnmount(path), 32);
    // A network install unmounts with -f where the ordinary case uses -R. The flag is global, so
    // it is cleared again below.
    gIsNetworkInstall = 1;
    EXPECT_EQ(UPDTUnmount("/tmpRoot"), 32);
    gIsNetworkInstall = 0;
    auto calls = sandbox::FakeCalls("/usr/bin/umount");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args(), (Texts{"-R", path}));
    EXPECT_EQ(calls[1].Args(), (Texts{"-f", "/tmpRoot"}));
    EXPECT_FALSE(sandbox::Exists("/tmp/x"));
}
}  // namespace

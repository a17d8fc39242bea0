// Healthy-status refresh: the flag handshake with the manager. The manager's
// side runs where the library waits: this program's own sleep() stands for
// the second in which the manager works, so no test waits in real time.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "support/sandbox.hpp"

namespace {
constexpr char kNeed[] = "/tmp/dcha/.dcha.healthy.status.need.update";
constexpr char kDone[] = "/tmp/dcha/.dcha.healthy.status.update.done";

int gSleeps = 0;
std::function<void(int)> gManager;  // called with the sleep's number
}  // namespace

// Replaces the C library's sleep for this test program only.
extern "C" unsigned int sleep(unsigned int) {
    ++gSleeps;
    if (gManager) gManager(gSleeps);
    return 0;
}

namespace {
class DchaHealth : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        fake_dcha::Prepare();
        sandbox::ClearSyslog();
        gSleeps = 0;
        gManager = nullptr;
    }
    void TearDown() override { gManager = nullptr; }
};

// The manager's answer to a refresh, after `after` seconds.
void ManagerRefreshes(int after, const std::string &healthy) {
    gManager = [after, healthy](int n) {
        if (n != after) return;
        fake_dcha::WriteStatus("healthy_status", healthy);
        sandbox::RemoveAll(kNeed);
        sandbox::WriteFile(kDone, "");
    };
}

TEST_F(DchaHealth, NoWaitSwapsTheFlagsAndAsks) {
    sandbox::WriteFile(kDone, "");
    ASSERT_EQ(DCHACheckHealthyStatusNoWait(), 0);
    EXPECT_FALSE(sandbox::Exists(kDone));
    struct stat st;
    ASSERT_EQ(::lstat(kNeed, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    auto sent = fake_dcha::Drain(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 63);
    EXPECT_EQ(sent[0].wantReply, 0);
    EXPECT_EQ(gSleeps, 0);
}

TEST_F(DchaHealth, RefreshReadsTheNewStatusOnceTheManagerIsDone) {
    ManagerRefreshes(3, "4");
    int healthy = -1;
    ASSERT_EQ(DCHACheckHealthyStatus(&healthy), 0);
    EXPECT_EQ(healthy, 4);
    EXPECT_EQ(gSleeps, 3);
    ManagerRefreshes(1, "0");
    gSleeps = 0;
    EXPECT_EQ(DCHACheckHealthyStatus(nullptr), 0);
}

TEST_F(DchaHealth, ManagerThatNeverAnswersFailsAfterFifteenSeconds) {
    EXPECT_EQ(DCHACheckHealthyStatus(nullptr), -1);
    EXPECT_EQ(gSleeps, 15);
    EXPECT_EQ(sandbox::SyslogCount("HealthyStatus: Failed to wait healthy status update done"), 1);
    EXPECT_TRUE(sandbox::Exists(kNeed));
}

TEST_F(DchaHealth, DoneFlagMustBeRootsRegularFile) {
    // Someone else's file or a link at the done flag's name is no answer.
    gManager = [](int n) {
        if (n != 1) return;
        sandbox::RemoveAll(kNeed);
        sandbox::WriteFile("/tmp/elsewhere", "");
        sandbox::Symlink("/tmp/elsewhere", kDone);
    };
    EXPECT_EQ(DCHACheckHealthyStatus(nullptr), -1);
    EXPECT_EQ(gSleeps, 15);
}

TEST_F(DchaHealth, MissingStatusAfterTheRefreshFails) {
    gManager = [](int n) {
        if (n != 1) return;
        sandbox::RemoveAll(kNeed);
        sandbox::WriteFile(kDone, "");
    };
    int healthy = 0;
    EXPECT_EQ(DCHACheckHealthyStatus(&healthy), -1);
    EXPECT_EQ(sandbox::SyslogCount("HealthyStatus: Failed to get healthy status"), 1);
}

TEST_F(DchaHealth, FlagsThatCannotBeMadeStopTheRefresh) {
    sandbox::MakeDirs(kNeed);  // something that is not a flag
    EXPECT_EQ(DCHACheckHealthyStatus(nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("HealthyStatus: Failed to touch need update flag"), 1);
    EXPECT_EQ(sandbox::SyslogCount("HealthyStatus: Failed to check healthy status"), 1);
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
    sandbox::RemoveAll(kNeed);
    sandbox::RemoveAll(DCHA_DIR "/.dcha.healthy.status.need.update");
    sandbox::ClearSyslog();
    fake_dcha::Prepare({.handlerReady = "no"});
    EXPECT_EQ(DCHACheckHealthyStatusNoWait(), -1);
    EXPECT_EQ(sandbox::SyslogCount("HealthyStatus: Failed to send req -1"), 1);
}
}  // namespace

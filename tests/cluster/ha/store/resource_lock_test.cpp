// Resource locks under /tmp/ha.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "store_fixture.hpp"

namespace {
using hastore::StoreTest;

// Exercises taking and releasing per-type file locks through HAResourceLock and HAResourceUnlock,
// where a non-null FILE stream marks a lock as held. SetUp runs the store fixture's reset and then
// removes /tmp/ha, so a lock call finds no directory unless the test makes one. Waiting is judged
// by the sandbox's record of sleeps and refusals by its syslog, both cleared before a test body
// runs.
class ResourceLock : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        sandbox::RemoveAll("/tmp/ha");
        sandbox::ClearSleeps();
    }
};

TEST_F(ResourceLock, IndexTable) {
    // The index equals the type from 0 to 14; 15 is the first value past the end.
    for (int t = 0; t < 15; ++t) EXPECT_EQ(HAResourceLockIndex(t), t);
    EXPECT_EQ(HAResourceLockIndex(15), -1);
    EXPECT_EQ(HAResourceLockIndex(-1), -1);
}

TEST_F(ResourceLock, TakeReleaseAndCreateTheDirectory) {
    FILE *holder = nullptr;
    ASSERT_EQ(HAResourceLock(&holder, 10, 0), 0);
    ASSERT_NE(holder, nullptr);
    struct stat st;
    // lstat does not follow links, so a symbolic link at /tmp/ha would fail the directory check.
    ASSERT_EQ(lstat("/tmp/ha", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(sandbox::Exists("/tmp/ha/.ha.crm_operation.lock"));
    EXPECT_EQ(HAResourceUnlock(&holder), 0);
    EXPECT_EQ(holder, nullptr);
    // The first unlock nulled the holder, so the second one has no stream to release.
    EXPECT_EQ(HAResourceUnlock(&holder), -1);
    EXPECT_EQ(HAResourceUnlock(nullptr), -1);
    EXPECT_EQ(HAResourceLock(nullptr, 10, 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Error parameter"));
}

TEST_F(ResourceLock, UnknownTypeClosesTheHoldersStream) {
    FILE *holder = std::fopen("/tmp/some", "w");
    ASSERT_NE(holder, nullptr);
    // A stream already in the holder is given up even when the type is refused, which leaves the
    // caller nothing to close.
    EXPECT_EQ(HAResourceLock(&holder, 15, 0), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_TRUE(sandbox::SyslogContains("[HA-ERROR] ha_resource_lock.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Error file lock type : 15"));
}

TEST_F(ResourceLock, BusyLockTriesThenFails) {
    FILE *first = nullptr;
    ASSERT_EQ(HAResourceLock(&first, 10, 0), 0);
    // Each try after the first attempt costs one sleep of a second: 2 tries give 2 sleeps and 2.0
    // seconds, 0 tries fail at once.
    struct Case {
        int tries;
        size_t sleeps;
    } cases[] = {{0, 0}, {2, 2}};
    for (const auto &c : cases) {
        sandbox::ClearSleeps();
        FILE *second = nullptr;
        EXPECT_EQ(HAResourceLock(&second, 10, c.tries), -1) << c.tries;
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(sandbox::Sleeps().size(), c.sleeps) << c.tries;
        EXPECT_DOUBLE_EQ(sandbox::TotalSleepSeconds(), static_cast<double>(c.sleeps));
    }
    // Another type is another file.
    FILE *other = nullptr;
    EXPECT_EQ(HAResourceLock(&other, 5, 0), 0);
    EXPECT_EQ(HAResourceUnlock(&other), 0);
    EXPECT_EQ(HAResourceUnlock(&first), 0);
    FILE *again = nullptr;
    EXPECT_EQ(HAResourceLock(&again, 10, 0), 0);
    EXPECT_EQ(HAResourceUnlock(&again), 0);
}

TEST_F(ResourceLock, PlantedLinkOrForeignDirectoryIsRefused) {
    sandbox::MakeDirs("/tmp/ha");
    sandbox::WriteFile("/etc/victim", "keep");
    sandbox::Symlink("/etc/victim", "/tmp/ha/.ha.upgrade.lock");
    FILE *holder = nullptr;
    EXPECT_EQ(HAResourceLock(&holder, 5, 0), -1);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(sandbox::ReadFile("/etc/victim"), "keep");
    EXPECT_TRUE(sandbox::SyslogContains("failed to fopen /tmp/ha/.ha.upgrade.lock"));

    sandbox::RemoveAll("/tmp/ha");
    sandbox::MakeDirs("/tmp/ha");
    // Ownership by uid 1000 alone causes the refusal, before a lock file is created.
    ASSERT_EQ(chown("/tmp/ha", 1000, 1000), 0);
    EXPECT_EQ(HAResourceLock(&holder, 5, 0), -1);
    EXPECT_FALSE(sandbox::Exists("/tmp/ha/.ha.upgrade.lock"));
}

}  // namespace

// The HA library's string and process helpers, outside the sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qvel/ha.h"

namespace {

// Calls the formatting, environment and process-path helpers and compares both the return value
// and the output they leave. Output strings start as "stale", so the tests show that a failed
// lookup empties them instead of keeping the old text. The environment tests change variables of
// the test process itself, and their fixture removes the variable again.
TEST(HASnprintf, ResultAndTruncation) {
    struct Case {
        size_t size;
        const char *text;
        int result;
        const char *buffer;
    } cases[] = {
        {4, "abc", 3, "abc"},
        {4, "abcd", -1, "abc"},   // needs size bytes: fails, keeps the cut text
        {5, "abcd", 4, "abcd"},
        {1, "", 0, ""},
        {1, "a", -1, ""},
    };
    for (const auto &c : cases) {
        char buf[16];
        // With no zero byte in the buffer beforehand, the string comparison passes only if the
        // call writes its own terminator.
        std::memset(buf, 'X', sizeof(buf));
        EXPECT_EQ(HASnprintf(buf, c.size, "%s", c.text), c.result) << c.text << " size " << c.size;
        EXPECT_STREQ(buf, c.buffer) << c.text << " size " << c.size;
    }
}

TEST(HASnprintf, BadArguments) {
    char buf[8] = "keep";
    EXPECT_EQ(HASnprintf(nullptr, 8, "%s", "x"), -1);
    EXPECT_EQ(HASnprintf(buf, 0, "%s", "x"), -1);
    EXPECT_STREQ(buf, "keep");
}

TEST(HAStringPrintf, FormatsAndCapsAt4095) {
    EXPECT_EQ(HAStringPrintf("%s-%d", "node", 2), "node-2");
    std::string longText(5000, 'a');
    EXPECT_EQ(HAStringPrintf("%s", longText.c_str()), std::string(4095, 'a'));
    // 4095 characters are the longest text that comes back whole.
    EXPECT_EQ(HAStringPrintf("%s", std::string(4095, 'b').c_str()).size(), 4095u);
}

class HAGetEnvStringTest : public ::testing::Test {
protected:
    static constexpr const char *kName = "QVEL_HA_ENV_TEST_VALUE";
    // Runs even when an ASSERT ends the test early, so the variable cannot leak into the next
    // test.
    void TearDown() override { unsetenv(kName); }
};

TEST_F(HAGetEnvStringTest, SetUnsetEmptyName) {
    std::string value = "stale";
    ASSERT_EQ(setenv(kName, "a b=c", 1), 0);
    EXPECT_EQ(HAGetEnvString(kName, value), 0);
    EXPECT_EQ(value, "a b=c");

    unsetenv(kName);
    value = "stale";
    // An unset variable gives 1, distinct from -1 for a refused name or an overlong value.
    EXPECT_EQ(HAGetEnvString(kName, value), 1);
    EXPECT_EQ(value, "");

    value = "stale";
    EXPECT_EQ(HAGetEnvString("", value), -1);
    EXPECT_EQ(value, "");
}

TEST_F(HAGetEnvStringTest, LengthLimit) {
    ASSERT_EQ(setenv(kName, std::string(4095, 'v').c_str(), 1), 0);
    std::string value;
    EXPECT_EQ(HAGetEnvString(kName, value), 0);
    EXPECT_EQ(value.size(), 4095u);

    ASSERT_EQ(setenv(kName, std::string(4096, 'v').c_str(), 1), 0);
    value = "stale";
    EXPECT_EQ(HAGetEnvString(kName, value), -1);
    EXPECT_EQ(value, "");
}

TEST(HAGetExePath, OwnProcessAndMissingPid) {
    char self[1024] = {};
    // readlink adds no terminator, so one byte of the zeroed buffer is held back for it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    std::string path = "stale";
    EXPECT_TRUE(HAGetExePath(getpid(), path));
    EXPECT_EQ(path, self);

    path = "stale";
    EXPECT_FALSE(HAGetExePath(-5, path));
    EXPECT_EQ(path, "");
}

}  // namespace

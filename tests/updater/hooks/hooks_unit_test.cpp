// The walker's gate and child handling, the bounded helpers and the handler
// branches' placement, outside the sandbox.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "updater/hook_actions.h"
#include "ccc_analyze.hpp"
#include "updater_hook_internal.hpp"

namespace {

// Written by TouchAndFail and read back by the memory test. It keeps its 0 there only if the
// action's write lands in another process's memory.
int gTouched = 0;
int ReturnMinusOne() { return -1; }
int Return56() { return 56; }
int ReturnZero() { return 0; }
int TouchAndFail() {
    gTouched = 1;
    return 3;
}

TEST(HookRunAction, ExitCodeKeepsLowEightBits) {
    // The result passes through an exit status: -1 is all one bits, and its low eight bits are
    // 255. An action that returns -1 therefore can't be told from one that returns 255.
    EXPECT_EQ(UPDTHookRunAction(ReturnMinusOne), 255);
    EXPECT_EQ(UPDTHookRunAction(Return56), 56);
    EXPECT_EQ(UPDTHookRunAction(ReturnZero), 0);
}

TEST(HookRunAction, ActionCannotChangeWalkerMemory) {
    gTouched = 0;
    EXPECT_EQ(UPDTHookRunAction(TouchAndFail), 3);
    EXPECT_EQ(gTouched, 0);
}

// The row's version is an inclusive upper bound on the build: a row for 25000 runs on 24000 and on
// 25000 but is skipped on 25001. Version 0 means no bound, so even 99999 runs. Return56 makes a
// run visible as 56, while a skipped row counts as success, 0.
TEST(HookExecute, VersionGate) {
    struct Case {
        uint32_t iVersion, build;
        int expected;
    } cases[] = {
        {0, 0, 56},         {0, 99999, 56},     {25000, 25000, 56},
        {25000, 25001, 0},  {25000, 0, 56},     {25000, 24000, 56},
    };
    for (const auto &c : cases) {
        UPDT_HOOK row = {c.iVersion, Return56, HOOK_TYPE_HARD};
        EXPECT_EQ(UPDTHookExecute(&row, c.build), c.expected) << c.iVersion << " on " << c.build;
    }
    // An action's own -1 would come back as 255, so -1 here can't be mistaken for an action's
    // result.
    EXPECT_EQ(UPDTHookExecute(nullptr, 0), -1);
}

TEST(HookTables, RowsInOrder) {
    const std::vector<int (*)(void)> pre = {UPDTPreHookCccAnalyze, UPDTPreHookHaUpgradeSync,
                                             UPDTPreHookHaPatchCheck, UPDTPreHookCopyRemoteDiskInfo,
                                             UPDTPreHookSyncKpti};
    for (size_t i = 0; i < pre.size(); ++i) {
        EXPECT_EQ(gPreHookTable[i].pfnAction, pre[i]) << i;
        EXPECT_EQ(gPreHookTable[i].type, HOOK_TYPE_HARD);
        // Index 4, the UPDTPreHookSyncKpti row, is the one with a version bound; the other four
        // carry 0 and run on any build.
        EXPECT_EQ(gPreHookTable[i].iVersion, i == 4 ? 25000u : 0u);
    }
    // A null action marks the end of the table. A new row has to go before it, and the list above
    // and this index must grow with it.
    EXPECT_EQ(gPreHookTable[5].pfnAction, nullptr);
    EXPECT_EQ(gPostHookTable[0].pfnAction, UPDTPostHookCccRollback);
    EXPECT_EQ(gPostHookTable[0].type, HOOK_TYPE_HARD);
    EXPECT_EQ(gPostHookTable[1].pfnAction, nullptr);
}

TEST(CccPrepareMapping, ResultsToExitCodes) {
    // Results 0 and 1 both count as success, 2 and 3 have codes of their own, and the other values
    // tried, negative or unknown such as 99, fall back to 57.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 56}, {3, 58}, {4, 57}, {-1, 57}, {-5, 57}, {99, 57}};
    for (auto [in, out] : cases) EXPECT_EQ(updt::MapCccPrepareResult(in), out) << in;
}

TEST(FormatBuffer, LimitOf512) {
    char buf[512];
    // "API_REQ " is 8 characters and %8d pads 42 to 8 more, hence 16; the terminator is not
    // counted.
    EXPECT_EQ(UPDTFormatBuffer(buf, sizeof(buf), "API_REQ %8d", 42), 16);
    EXPECT_STREQ(buf, "API_REQ       42");
    // The size of 512 includes the terminator, so 511 characters are the longest text that fits
    // and 512 give -1.
    const std::string fits(511, 'x'), tooLong(512, 'x');
    EXPECT_EQ(UPDTFormatBuffer(buf, sizeof(buf), "%s", fits.c_str()), 511);
    EXPECT_EQ(UPDTFormatBuffer(buf, sizeof(buf), "%s", tooLong.c_str()), -1);
    EXPECT_EQ(strlen(buf), 511u);  // cut at the limit, still terminated
}

// A stream holding exactly the given bytes.
FILE *StreamOf(const std::string &bytes) {
    // tmpfile deletes the file once it is closed, so callers just fclose the stream. A null result
    // is passed on for them to check.
    FILE *fp = tmpfile();
    if (fp) {
        fwrite(bytes.data(), 1, bytes.size(), fp);
        // After the writes the position is at the end; without going back, a reader would see an
        // empty stream.
        rewind(fp);
    }
    return fp;
}

TEST(ReadStreamAll, SizesAroundTheBlock) {
    // Covers the empty stream, both sides of 1024 and a length that takes several blocks, where a
    // buffer that grows in steps is most likely to go wrong.
    for (size_t n : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(5000)}) {
        std::string bytes(n, 'a');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        FILE *fp = StreamOf(bytes);
        ASSERT_NE(fp, nullptr);
        char *text = nullptr;
        // The count includes the terminator, so an empty stream gives 1 and 0 is left to mean
        // failure.
        EXPECT_EQ(UPDTReadStreamAll(fp, &text), n + 1) << n;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), bytes);
        EXPECT_EQ(text[n], '\0');
        // The text is handed over to the caller, who releases it with free.
        free(text);
        fclose(fp);
    }
}

TEST(ReadStreamAll, BadParameters) {
    FILE *fp = StreamOf("x");
    ASSERT_NE(fp, nullptr);
    char held[] = "held";
    // An output pointer that already holds something is refused and left as it is, so callers must
    // set it to null first.
    char *text = held;
    EXPECT_EQ(UPDTReadStreamAll(fp, &text), 0u);
    EXPECT_EQ(text, held);
    EXPECT_EQ(UPDTReadStreamAll(fp, nullptr), 0u);
    text = nullptr;
    EXPECT_EQ(UPDTReadStreamAll(nullptr, &text), 0u);
    EXPECT_EQ(text, nullptr);
    fclose(fp);
}

TEST(FirstWord, SkipsBlanksAndBounds) {
    FILE *fp = StreamOf("  healthy extra\n");
    EXPECT_EQ(updt_hook::FirstWord(fp, 63), "healthy");
    fclose(fp);
    fp = StreamOf("abcdef");
    // The second argument caps the word's length in characters: 3 of "abcdef" give "abc".
    EXPECT_EQ(updt_hook::FirstWord(fp, 3), "abc");
    fclose(fp);
    fp = StreamOf("\n\n");
    EXPECT_EQ(updt_hook::FirstWord(fp, 63), "");
    fclose(fp);
}

// Runs a program with an argument list, as the action does.
int RunArgv(std::vector<std::string> argv) {
    // The pointers refer to the strings in argv, which is this function's own copy and lives until
    // the child has called execv.
    std::vector<char *> v;
    for (auto &a : argv) v.push_back(a.data());
    v.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(v[0], v.data());
        // Reached only if execv fails. _exit ends the child without running the test program's
        // exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A cut-down handler with just the two labels the fragments look for. head reads 8 bytes, so the
// shorter label is padded to eight with spaces.
constexpr char kHandler[] =
    "#!/bin/sh\n"
    "type=$(head -c 8 \"$1\")\n"
    "case \"$type\" in\n"
    "  \"P_CHKREQ\")\n"
    "    echo old-check\n"
    "    ;;\n"
    "  \"STRUCT  \")\n"
    "    echo struct\n"
    "    ;;\n"
    "esac\n";

// One fragment under test: the label it adds and the existing label it must come before. The shell
// takes the first branch that matches, so the position decides which one runs.
struct FragmentCase {
    const char *name;
    const std::string &(*fragment)();
    const char *newLabel;
    const char *beforeLabel;
};

// gtest finds this by argument type and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const FragmentCase &c, std::ostream *os) { *os << c.name; }

class Fragments : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(Fragments, InsertedBeforeItsLabelAsValidShell) {
    const auto &c = GetParam();
    qvel::test::TempDir dir("hk-frag");
    const std::string script = dir.Write("handle_ais.sh", kHandler);
    ASSERT_EQ(RunArgv({"/bin/sed", "-i", c.fragment(), script}), 0);
    // With -n the shell parses the script without running it, so a badly formed branch is caught
    // here.
    ASSERT_EQ(RunArgv({"/bin/sh", "-n", script}), 0) << qvel::test::ReadFile(script);
    std::string text = qvel::test::ReadFile(script);
    const size_t added = text.find(c.newLabel), before = text.find(c.beforeLabel);
    ASSERT_NE(added, std::string::npos) << text;
    ASSERT_NE(before, std::string::npos);
    EXPECT_LT(added, before);
    EXPECT_NE(text.find("}&\n;;\n"), std::string::npos) << text;

    // A second run adds one more copy, after the first, before the same label.
    ASSERT_EQ(RunArgv({"/bin/sed", "-i", c.fragment(), script}), 0);
    text = qvel::test::ReadFile(script);
    // Searching from one past the first copy finds the second; the search after it shows there is
    // no third.
    const size_t second = text.find(c.newLabel, added + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.find(c.newLabel, second + 1), std::string::npos);
    EXPECT_LT(second, text.find(c.beforeLabel));
    EXPECT_EQ(RunArgv({"/bin/sh", "-n", script}), 0);
}

// The old and new P_CHKREQ labels differ only in their quotes, which is how the search tells them
// apart.
INSTANTIATE_TEST_SUITE_P(Both, Fragments,
                         ::testing::Values(FragmentCase{"watch", updt_hook::UpgradeWatchFragment,
                                                        "\"UPDT_PRE\")", "\"STRUCT  \")"},
                                           FragmentCase{"check", updt_hook::PatchCheckFragment,
                                                        "'P_CHKREQ')", "\"P_CHKREQ\")"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

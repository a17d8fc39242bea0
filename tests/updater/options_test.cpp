/*
 * Feeds hand-built command lines to updt::ParseOptions and compares the returned ParsedOptions
 * field by field. The tests go through the Parse helper, which supplies the program name and the
 * argv layout, except the last one, which reads updt::UsageText directly. Together they pin down
 * the defaults, the cut widths, the left-to-right effect of options and the outcomes that end a
 * parse early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options.hpp"
#include "usage_expected.hpp"

namespace {
using updt::ParseOutcome;
using updt::ParsedOptions;

ParsedOptions Parse(std::vector<std::string> args, bool emmc = false) {
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and would leave earlier data() pointers dangling. The pointers in argv stay valid until this
    // call returns.
    args.insert(args.begin(), "/volume1/upd@te/updater");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    // argv ends with a null pointer as in main, and argc leaves it out: Parse({"-g"}) passes argc
    // 2 and three entries.
    argv.push_back(nullptr);
    return updt::ParseOptions(static_cast<int>(args.size()), argv.data(), emmc);
}

TEST(UpdtOptions, DefaultsWithoutArguments) {
    ParsedOptions o = Parse({});
    EXPECT_EQ(o.outcome, ParseOutcome::kRun);
    EXPECT_EQ(o.volumePath, "/volume1");
    EXPECT_EQ(o.language, "enu");
    EXPECT_FALSE(o.groupUpdate || o.decompress || o.silentFinish || o.preCheck || o.recoverCopy ||
                 o.smallUpdate || o.diskCheck || o.verifyRecover || o.hookPre || o.hookPost);
}

TEST(UpdtOptions, EachFlagSetsItsField) {
    struct Row {
        std::vector<std::string> args;
        // A pointer to member lets one loop check different fields. "-p" has two rows because it
        // sets two fields.
        bool ParsedOptions::*field;
    } rows[] = {
        {{"-g"}, &ParsedOptions::groupUpdate},   {{"-x"}, &ParsedOptions::decompress},
        {{"-s"}, &ParsedOptions::silentFinish},  {{"-p"}, &ParsedOptions::preCheck},
        {{"-p"}, &ParsedOptions::keepProgramPath}, {{"-i"}, &ParsedOptions::recoverCopy},
        {{"-r", "/volume2"}, &ParsedOptions::smallUpdate}, {{"-d", "/tmp/upd"}, &ParsedOptions::diskCheck},
        {{"-a", "/tmpRoot"}, &ParsedOptions::verifyRecover}, {{"-k", "pre"}, &ParsedOptions::hookPre},
        {{"-k", "post"}, &ParsedOptions::hookPost},
    };
    for (auto &row : rows) {
        ParsedOptions o = Parse(row.args);
        EXPECT_EQ(o.outcome, ParseOutcome::kRun) << row.args[0];
        EXPECT_TRUE(o.*row.field) << row.args[0];
    }
}

TEST(UpdtOptions, ArgumentsAreCutToTheirWidths) {
    // 41 characters, so the cut at 31 keeps the slash and 30 letters.
    std::string longVol = "/" + std::string(40, 'v');
    EXPECT_EQ(Parse({"-v", longVol}).volumePath, longVol.substr(0, 31));
    EXPECT_EQ(Parse({"-r", longVol}).volumePath, longVol.substr(0, 31));
    EXPECT_EQ(Parse({"-d", longVol}).volumePath, longVol.substr(0, 31));
    EXPECT_EQ(Parse({"-a", longVol}).rootMount, longVol.substr(0, 31));
    EXPECT_EQ(Parse({"-l", "abcdefghij"}).language, "abcdefg");
    // An empty language leaves the default in place instead of clearing it.
    EXPECT_EQ(Parse({"-l", ""}).language, "enu");
    EXPECT_EQ(Parse({"-l", "ger"}).language, "ger");
    std::string longDir = "/" + std::string(300, 'd');
    EXPECT_EQ(Parse({"-f", longDir}).patchDir, longDir.substr(0, 255));
    EXPECT_EQ(Parse({"-b", longDir}).patchDir, longDir.substr(0, 255));
}

TEST(UpdtOptions, TakeEffectInTheOrderGiven) {
    EXPECT_EQ(Parse({"-v", "/volume2", "-d", "/volume3"}).volumePath, "/volume3");
    // The third argument of Parse matters here: with it true, "-g" moves the volume to /tmp. The
    // next rows show that this is an ordinary assignment, so whichever of "-g" and "-v" comes last
    // wins.
    EXPECT_EQ(Parse({"-g"}, true).volumePath, "/tmp");
    EXPECT_EQ(Parse({"-g"}, false).volumePath, "/volume1");
    EXPECT_EQ(Parse({"-g", "-v", "/volume2"}, true).volumePath, "/volume2");
    EXPECT_EQ(Parse({"-v", "/volume2", "-g"}, true).volumePath, "/tmp");
}

TEST(UpdtOptions, FactoryAndBiosActAtOnce) {
    ParsedOptions b = Parse({"-b", "/tmp/bios", "-p"});
    EXPECT_EQ(b.outcome, ParseOutcome::kBios);
    EXPECT_EQ(b.patchDir, "/tmp/bios");
    // Parsing stopped at "-b", so the "-p" behind it had no effect.
    EXPECT_FALSE(b.preCheck);

    // "-z" would give kBadOption if it were reached, so kFactory proves that "-f" ended the parse.
    ParsedOptions f = Parse({"-g", "-f", "/tmp/fac", "-z"});
    EXPECT_EQ(f.outcome, ParseOutcome::kFactory);
    EXPECT_EQ(f.patchDir, "/tmp/fac");
    EXPECT_TRUE(f.groupUpdate); // options before -f took effect
}

// The first option that ends the parse decides the outcome: "-h" before "-z" gives help, the
// reverse gives a bad option. Hook names are case-sensitive, so "PRE" is refused.
TEST(UpdtOptions, ErrorsEndTheParse) {
    struct Row {
        std::vector<std::string> args;
        ParseOutcome outcome;
    } rows[] = {
        {{"-z"}, ParseOutcome::kBadOption},
        {{"-v"}, ParseOutcome::kBadOption}, // missing argument
        {{"-x", "-k"}, ParseOutcome::kBadOption},
        {{"-k", "middle"}, ParseOutcome::kBadHookArg},
        {{"-k", "PRE"}, ParseOutcome::kBadHookArg},
        {{"-z", "-h"}, ParseOutcome::kBadOption},
        {{"-h", "-z"}, ParseOutcome::kHelp},
        {{"-k", "bad", "-b", "/x"}, ParseOutcome::kBadHookArg},
    };
    for (auto &row : rows) {
        ParsedOptions o = Parse(row.args);
        EXPECT_EQ(o.outcome, row.outcome) << row.args[0] << " " << row.args.size();
        if (row.outcome == ParseOutcome::kBadOption) {
            // A missing argument is reported with the same character as an unknown option.
            EXPECT_EQ(o.badChar, '?');
        }
    }
}

TEST(UpdtOptions, OptionsAfterAPlainArgumentAreStillRead) {
    ParsedOptions o = Parse({"extra", "-x"});
    EXPECT_EQ(o.outcome, ParseOutcome::kRun);
    EXPECT_TRUE(o.decompress);
}

// A second parse must start afresh: leftover position could skip "-s", and leftover fields would
// keep decompress set.
TEST(UpdtOptions, CanBeParsedTwiceInOneProcess) {
    EXPECT_TRUE(Parse({"-x"}).decompress);
    ParsedOptions o = Parse({"-s"});
    EXPECT_TRUE(o.silentFinish);
    EXPECT_FALSE(o.decompress);
}

TEST(UpdtOptions, UsageLinesAreExact) {
    std::string text = updt::UsageText();
    const std::string lines = updt_test::kUsageLines;
    // Must stop the test on failure: the subtraction below would wrap around if the text were
    // shorter, and banner.back() needs a non-empty banner.
    ASSERT_GT(text.size(), lines.size());
    EXPECT_EQ(text.substr(text.size() - lines.size()), lines);
    // One banner line before the usage lines.
    std::string banner = text.substr(0, text.size() - lines.size());
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 1);
    EXPECT_EQ(banner.back(), '\n');
}
}  // namespace

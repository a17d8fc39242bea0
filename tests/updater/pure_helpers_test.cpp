/*
 * Checks three functions that turn plain arguments into a value, without a sandbox or any file:
 * the patch directory from the program path and volume, the exit code from a prepare result, and
 * the text of a progress record. Each test walks a table of inputs and expected results, so a new
 * case is one more row.
 */
#include <gtest/gtest.h>

#include "ccc_analyze.hpp"
#include "patch_dir.hpp"
#include "progress.hpp"

namespace {
// Everything before the last slash is the directory, so "/updater" leaves an empty string. Only a
// name without a slash falls back to "upd@te" on the volume.
TEST(UpdtPatchDir, IsTheProgramDirectory) {
    struct Row {
        const char *program;
        const char *volume;
        const char *dir;
    } rows[] = {
        {"/volume1/upd@te/updater", "/volume1", "/volume1/upd@te"},
        {"./updater", "/volume1", "."},
        {"updater", "/volume1", "/volume1/upd@te"},
        {"updater", "/volume 2", "/volume 2/upd@te"},
        {"/updater", "/volume1", ""},
        {"a/b/c/", "/volume1", "a/b/c"},
    };
    for (auto &row : rows) EXPECT_EQ(updt::DerivePatchDir(row.program, row.volume), row.dir) << row.program;
}

TEST(UpdtPatchDir, UsesTheFirst255CharactersOfTheProgramPath) {
    std::string deep = "/" + std::string(260, 'd') + "/updater";
    // The cut path keeps only its first '/': nothing is left to enter.
    EXPECT_EQ(updt::DerivePatchDir(deep, "/volume1"), "");
    // This path has 1 + 200 + 8 = 209 characters, below the limit, so its last slash survives and
    // the directory comes back whole.
    std::string ok = "/" + std::string(200, 'd') + "/updater";
    EXPECT_EQ(updt::DerivePatchDir(ok, "/volume1"), "/" + std::string(200, 'd'));
}

// Only 2 and 3 have codes of their own; 0 and 1 both count as success, and the other values here,
// negative ones included, give 57.
TEST(UpdtCccAnalyze, MapsThePrepareResult) {
    struct Row {
        int result, code;
    } rows[] = {{0, 0}, {1, 0}, {2, 56}, {3, 58}, {4, 57}, {-1, 57}, {5, 57}, {255, 57}};
    for (auto &row : rows) EXPECT_EQ(updt::MapCccPrepareResult(row.result), row.code) << row.result;
}

// A value above 100 is capped, so 250 is written as 100, while negative values keep their full
// length. The six blanks let a short record cover the digits of a longer one written before it.
TEST(UpdtProgressRecord, Format) {
    struct Row {
        char stage;
        int value;
        const char *record;
    } rows[] = {
        {'A', 10, "A:10:      "},  {'P', 100, "P:100:      "}, {'P', 250, "P:100:      "},
        {'A', -66, "A:-66:      "}, {'C', 0, "C:0:      "},    {'R', 0, "R:0:      "},
        {'A', -21, "A:-21:      "}, {'S', 0, "S:0:      "},
        {'P', -2147483647 - 1, "P:-2147483648:      "},
    };
    for (auto &row : rows) EXPECT_EQ(updt::FormatProgressRecord(row.stage, row.value), row.record);
}
}  // namespace

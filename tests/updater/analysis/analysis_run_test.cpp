// Whole runs of the updater binary decided by the analysis: a refused patch
// ends with its code, its progress record and its message.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "run_support.hpp"
#include "support/sandbox.hpp"

using namespace analysis_test;

namespace {
// Starts the real updater binary and judges it from outside, by exit status, progress record,
// message file, syslog and update log. The fixture prepares a system and a patch that the analysis
// accepts, and each test changes one side before the run. Runs without arguments name the patch
// directory through argv[0], while the -d runs pass it as an argument. The sandbox keeps its files
// between runs, so loops over cases have to clear or rebuild them first.
const std::string kPatchDir = "/volume1/upd@te";

updt_test::UpdaterOptions AsPatchProgram() {
    updt_test::UpdaterOptions o;
    o.argv0 = kPatchDir + "/updater";
    return o;
}

bool UpdateLogHas(const std::string &text) {
    for (const auto &t : updt_test::UpdateLogTexts())
        if (t == text) return true;
    // An entry has to equal the text as a whole; a longer entry that merely contains it does not
    // count.
    return false;
}

class UpdtAnalysisRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        // The tests that play the installer remove this directory again before their runs.
        sandbox::MakeDirs("/initrd");
        WriteSystem("", SysFiles{});
        WritePatch(kPatchDir, PatchFiles{});
        MakeMd0();
    }
};

TEST_F(UpdtAnalysisRun, RefusalTable) {
    struct Case {
        const char *what;
        SysFiles sys;
        PatchFiles patch;
        int code;
        const char *extra;
    };
    std::vector<Case> cases;
    // Each case starts from fresh defaults and applies its two changes, so no case inherits from
    // the one before. The parameters are auto because every lambda has a type of its own.
    auto add = [&](const char *what, auto changeSys, auto changePatch, int code, const char *extra = nullptr) {
        Case c{what, SysFiles{}, PatchFiles{}, code, extra};
        changeSys(c.sys);
        changePatch(c.patch);
        cases.push_back(c);
    };
    auto none = [](auto &) {};
    add("same build", none, [](PatchFiles &p) { p.build = "7321"; }, 10);
    add("older build", none, [](PatchFiles &p) { p.build = "7000"; }, 10);
    add("system too old", [](SysFiles &s) { s.minor = "0", s.build = "7300"; }, none, 20,
        "Please upgrade to NXM 6.0-7321 first.");
    add("system 4.2", [](SysFiles &s) { s.major = "4", s.build = "3000"; }, none, 20,
        "Please upgrade to NXM 4.3 first.");
    add("other model", none, [](PatchFiles &p) { p.unique = "qvel_other"; }, 12);
    // The analysis adds 10240 KB to the extract size: 60000 + 10240 = 70240 KB, more than the
    // 65536 KB of /dev/md0.
    add("patch too big", none, [](PatchFiles &p) { p.extract = "60000"; }, 16,
        "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory "
        "default.");
    add("patch major 1", none, [](PatchFiles &p) { p.major = "1"; }, 13);
    add("patch build 0", none, [](PatchFiles &p) { p.build = "0"; }, 7);
    add("patch without unique", none, [](PatchFiles &p) { p.unique = ""; }, 9);
    add("system without unique", [](SysFiles &s) { s.unique = ""; }, none, 8);
    add("system build 0", [](SysFiles &s) { s.build = "0"; }, none, 6);

    for (const auto &c : cases) {
        WriteSystem("", c.sys);
        WritePatch(kPatchDir, c.patch);
        // Message, progress record and logs of the previous case would otherwise satisfy the
        // checks of this one.
        sandbox::RemoveAll("/tmp/update.message");
        sandbox::RemoveAll("/tmp/update.progress");
        sandbox::RemoveAll("/var/log/qvelupdate.log");
        sandbox::ClearSyslog();
        auto run = updt_test::RunUpdater({}, AsPatchProgram());
        EXPECT_EQ(run.status, c.code) << c.what;
        // rfind with position 0 tests for a prefix. The colon after the number keeps code 7 from
        // matching a record that starts with "A:-70".
        EXPECT_EQ(updt_test::ProgressRecord().rfind("A:-" + std::to_string(c.code) + ":", 0), 0u)
            << c.what << ": " << updt_test::ProgressRecord();
        EXPECT_EQ(ExtraMessage(), c.extra ? c.extra : "<none>") << c.what;
        EXPECT_TRUE(sandbox::SyslogContains("fail to analyze, error = " + std::to_string(c.code))) << c.what;
        EXPECT_TRUE(UpdateLogHas("Failed to accomplish the update! (errno = " + std::to_string(c.code) + ")"))
            << c.what;
    }
}

TEST_F(UpdtAnalysisRun, AcceptedPatchGoesOnPastTheAnalysis) {
    sandbox::WriteFile(kPatchDir + "/noflashupdate", "");
    auto run = updt_test::RunUpdater({}, AsPatchProgram());
    EXPECT_TRUE(UpdateLogHas("Upgrade from version 6.2.7321 to version 6.3.7400"));
    EXPECT_FALSE(sandbox::SyslogContains("fail to analyze"));
    // The exit status stays open, since the run continues after the analysis and may end with a
    // code of a later stage; only the listed refusals are ruled out.
    for (int code : {5, 6, 7, 8, 9, 10, 12, 13, 20}) EXPECT_NE(run.status, code);
    EXPECT_EQ(ExtraMessage(), "<none>");
}

// -d in the installer: the system on the disks against the patch.
TEST_F(UpdtAnalysisRun, DiskCheckAgainstTheSystemOnTheDisks) {
    sandbox::RemoveAll("/initrd");
    struct Case {
        const char *diskBuild;  // nullptr: no system on the disk
        // The patch has build 7400, so a disk with 7399 or the same 7400 passes and 7401 is
        // refused with 10.
        int status;
    } cases[] = {{"7400", 0}, {"7399", 0}, {"7401", 10}, {nullptr, 0}};
    for (const auto &c : cases) {
        sandbox::RemoveAll("/dev/md0");
        SysFiles disk;
        if (c.diskBuild) disk.build = c.diskBuild;
        MakeMd0(c.diskBuild ? &disk : nullptr);
        auto run = updt_test::RunUpdater({"-d", kPatchDir});
        EXPECT_EQ(run.status, c.status) << (c.diskBuild ? c.diskBuild : "none");
        // The updater mounts the disks' system at /tmpRoot and has to release it after a refusal
        // too.
        EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
    }
}

// A full run in the installer checks the disks' system too, and unmounts it.
TEST_F(UpdtAnalysisRun, NetworkInstallRefusesAnOlderPatchThanTheDisks) {
    sandbox::RemoveAll("/initrd");
    sandbox::RemoveAll("/dev/md0");
    SysFiles disk;
    // The root's own build 7321 is older than the patch's 7400 and would pass, so code 10 can only
    // come from the disk's 7500.
    disk.build = "7500";
    MakeMd0(&disk);
    auto run = updt_test::RunUpdater({}, AsPatchProgram());
    EXPECT_EQ(run.status, 10);
    EXPECT_EQ(updt_test::ProgressRecord().rfind("A:-10:", 0), 0u);
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
}
}  // namespace

// Whole "updater -p" runs in the appliance sandbox: the result file and the
// exit code as a caller sees them.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "precheck_fixture.hpp"
#include "run_support.hpp"
#include "support/sandbox.hpp"

using namespace precheck_test;

namespace {
// Runs the updater with "-p" first and the extra options behind it. argv0 is the program inside
// the patch folder, next to which Standard() puts the patch record and the texts.
updt_test::UpdaterRun PreCheck(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-p"};
    args.insert(args.end(), extra.begin(), extra.end());
    updt_test::UpdaterOptions o;
    o.argv0 = kProgram;
    return updt_test::RunUpdater(args, o);
}

class PreCheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first and stop the setup, because Standard() writes to absolute paths such
        // as /etc.defaults.
        ASSERT_TRUE(sandbox::Inside());
        Standard();
    }
};

TEST_F(PreCheckRun, NothingToTell) {
    auto run = PreCheck();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ResultFile(), Allowed(""));
    struct stat st {};
    ASSERT_EQ(lstat(kResult.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the set-id and sticky bits along with the permissions, so a stray one would
    // fail the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(sandbox::ReadFileIfExists("/tmp/update.progress"), std::nullopt);
}

TEST_F(PreCheckRun, PassiveNodeLeavesTheResultAlone) {
    // HA is running but the active-role flag is absent, which makes this the passive node. The
    // later HaActive() adds that flag, and the same 6.0-7000 record then blocks because it is
    // below 6.0-7321.
    HaPassive();
    sandbox::WriteFile(kResult, "can_continue=no\nreason=earlier\n");
    WriteSystem("6", "0", "7000");  // would block on the active node
    EXPECT_EQ(PreCheck().status, 0);
    EXPECT_EQ(ResultFile(), "can_continue=no\nreason=earlier\n");
    HaActive();
    EXPECT_EQ(PreCheck().status, 62);
    EXPECT_EQ(ResultFile(), Blocked("Install NXM 6.0-7321 before this patch."));
}

TEST_F(PreCheckRun, MissingTextsFile) {
    sandbox::WriteFile(kResult, "can_continue=yes\nreason=\n");
    sandbox::RemoveAll(kPatchDir + "/texts");
    EXPECT_EQ(PreCheck().status, 62);
    EXPECT_EQ(ResultFile(), "<none>");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get strings! " + kTextsFile + "[0x"));
    // A directory in its place is no texts file either.
    sandbox::MakeDirs(kTextsFile);
    EXPECT_EQ(PreCheck().status, 62);
}

TEST_F(PreCheckRun, LanguageChoosesTheTextsFolder) {
    auto texts = DefaultTexts();
    // Just the leading note differs from the default texts, which is enough to tell which file was
    // read.
    texts["must_read_description_short"] = "Lire d'abord.";
    WriteTexts(texts, kPatchDir + "/texts/fre/strings");
    EXPECT_EQ(PreCheck({"-l", "fre"}).status, 0);
    EXPECT_EQ(ResultFile(), Allowed("", "Lire d'abord."));
    // A code longer than 7 characters is cut to 7.
    WriteTexts(texts, kPatchDir + "/texts/abcdefg/strings");
    EXPECT_EQ(PreCheck({"-l", "abcdefghij"}).status, 0);
    EXPECT_EQ(ResultFile(), Allowed("", "Lire d'abord."));
}

TEST_F(PreCheckRun, LanguageWithASlashFallsBackToTheDefault) {
    auto texts = DefaultTexts();
    texts["must_read_description_short"] = "outside texts";
    WriteTexts(texts, kPatchDir + "/x/strings");   // texts/../x
    WriteTexts(texts, kPatchDir + "/strings");     // texts/..
    WriteTexts(texts, "/volume1/strings");         // texts/../..
    // Each of these codes must end up at enu. The copies above are decoys: "../../" taken
    // literally would read /volume1/strings and show "outside texts" as the note. "x y" has no
    // slash and is refused as well.
    for (const char *lang : {"../x", "../../", "/", "..", "x y"}) {
        SCOPED_TRACE(lang);
        EXPECT_EQ(PreCheck({"-l", lang}).status, 0);
        EXPECT_EQ(ResultFile(), Allowed(""));  // the default texts
    }
    EXPECT_TRUE(sandbox::SyslogContains("Invalid language [../x], using enu"));
}

TEST_F(PreCheckRun, BlockingCheckAndWarningsEndToEnd) {
    EnablePackage("QuinaDrel");
    auto run = PreCheck();
    // Warnings alone also exit with 62, so the caller has to read can_continue to tell a warning
    // from a block.
    EXPECT_EQ(run.status, 62);
    EXPECT_EQ(ResultFile(),
              Allowed("Incompatible:<li style=\"list-style-position: inside;\">QuinaDrel</li><br>"));
    sandbox::WriteFile("/tmp/.systemdr.running", "");
    EXPECT_EQ(PreCheck().status, 62);
    // The blocking reason replaces the whole result: neither the package warning nor the leading
    // note remains.
    EXPECT_EQ(ResultFile(), Blocked("Disaster recovery runs.<br>"));
}

TEST_F(PreCheckRun, FullVolumeOfExactly100MBWithALun) {
    Volume(2, "102400");  // 104857600 bytes, all free
    LunConf("/volume2");
    EXPECT_EQ(PreCheck().status, 62);
    EXPECT_EQ(ResultFile(), Blocked("A volume is full.<br>[/volume2]"));
    // The LUN folder is a mount inside the volume, so it has to go first. The volume table is
    // removed as well because Volume() appends to it and would list /volume2 twice.
    sandbox::Unmount("/volume2/@iSCSITrg");
    sandbox::Unmount("/volume2");
    sandbox::RemoveAll("/run/qvelstorage/volumetab");
    // 102404 KB is 104861696 bytes, 4096 above the blocking edge.
    Volume(2, "102404");  // one page more
    LunConf("/volume2");
    EXPECT_EQ(PreCheck().status, 0);
    EXPECT_EQ(ResultFile(), Allowed(""));
}

TEST_F(PreCheckRun, LinkPlantedAtTheResultIsNeverWrittenThrough) {
    sandbox::WriteFile("/run/victim", "precious\n");
    sandbox::Symlink("/run/victim", kResult);
    EXPECT_EQ(PreCheck().status, 0);
    EXPECT_EQ(sandbox::ReadFile("/run/victim"), "precious\n");
    struct stat st {};
    // lstat looks at the path itself; stat would follow a remaining link and report the victim as
    // a regular file.
    ASSERT_EQ(lstat(kResult.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ResultFile(), Allowed(""));

    // A link planted while the checks run (here by the package tool) is
    // replaced, not followed.
    HaActive();
    sandbox::InstallFake(kPkgTool, {sandbox::FakeAnswer(0).WithScript(
                                       "ln -sf /run/victim /tmp/customized_reason; exit 0")});
    EXPECT_EQ(PreCheck().status, 62);
    // Proves that the link really was planted during the run, without which the checks below would
    // show nothing new.
    EXPECT_EQ(sandbox::FakeCallCount(kPkgTool), 1);
    EXPECT_EQ(sandbox::ReadFile("/run/victim"), "precious\n");
    ASSERT_EQ(lstat(kResult.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ResultFile(), Blocked("Remove TorvaLinde first."));
}
}  // namespace

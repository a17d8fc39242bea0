// The stages after the flash: enclosure firmware (over fake library calls),
// the copy phase's choices, the SAS tool refresh and the database dump.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "closing_internal.hpp"
#include "staging_fixture.hpp"
#include "support/sandbox.hpp"
#include "updater/closing.h"

namespace {
using namespace staging_test;
// These tests build a patch under kPatch on kVolume, run one closing stage, and judge it by its
// return code, by run_, by the syslog and by the files left behind. Nothing is shared between the
// stages except run_ and the global gIsGroupUpdate, so each test sets both up before the call.
// kTag lies on the volume, outside the patch directory.
const std::string kVolume = "/volume1";
const std::string kPatch = "/volume1/upd@te";
const std::string kTag = "/volume1/qvel_exp_fw_updated";

// The text starts again from the unique line on each call and keeps no keys of an earlier one. A
// test that needs two keys has to pass both at once, each with its own newline.
void WriteInfo(const std::string &extra) {
    sandbox::MakeDirs("/etc.defaults");
    Put("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_model\"\n" + extra);
}

class UpdtClosing : public ::testing::Test {
protected:
    void SetUp() override {
        // The paths below are absolute system paths. A fatal failure here ends SetUp, and gtest
        // then skips the test body, so nothing is written outside the sandbox.
        ASSERT_TRUE(sandbox::Inside());
        InstallCksum();
        sandbox::MakeDirs("/usr/qvel/sbin");
        MakeVolume(kVolume);
        SetPatchDir(kPatch);
        WriteInfo("");
        // This global is not part of run_ and would carry over from one test to the next, so it is
        // reset both before and after each test.
        gIsGroupUpdate = 0;
        // Cleared last, so that the syslog checks see what the tested call wrote and not the
        // preparation.
        sandbox::ClearSyslog();
    }
    void TearDown() override { gIsGroupUpdate = 0; }
    // Value-initialised, so every option is off and failRollsBack starts at 0; a 1 found later was
    // set by the stage under test.
    UPDT_RUN_STATE run_{};
};

// ---- enclosure firmware ----

struct FakeEnclosures {
    // The first two are returned as they are, 0 meaning success. failCount is handed out through
    // the pointer, so a successful list call can still report failed units.
    int updateResult = 0, listResult = 0, failCount = 0;
    std::vector<std::string> calls;
    // The lambdas capture this, so the fake must outlive the ops it returns. Both write to the
    // same calls vector, which lets a test check their order as well as their arguments.
    updt::EnclosureFirmwareOps Ops() {
        updt::EnclosureFirmwareOps ops;
        ops.autoUpdateAll = [this](const char *dir) {
            calls.push_back(std::string("update ") + dir);
            return updateResult;
        };
        ops.failListCount = [this](int *n) {
            calls.push_back("list");
            *n = failCount;
            return listResult;
        };
        return ops;
    }
};

TEST_F(UpdtClosing, EnclosureStageTagsTheVolumeAfterACleanUpdate) {
    Put(kPatch + "/qvel_sas_exp_fw/sg_vpd", "vpd tool", 0755);
    FakeEnclosures fake;
    // Set to a known value because the stage must leave it alone; the check at the end compares
    // against it.
    run_.stage = UPDT_STAGE_FLASH;
    EXPECT_EQ(updt::RunEnclosureFirmwareStage(run_, fake.Ops()), 0);
    // The failed list is asked for after the update, even though the update itself returned 0.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"update /volume1/upd@te/qvel_sas_exp_fw", "list"}));
    EXPECT_EQ(sandbox::ReadFile("/usr/qvel/sbin/sg_vpd"), "vpd tool");
    EXPECT_TRUE(sandbox::Exists(kTag));
    EXPECT_TRUE(sandbox::SyslogContains("Create a file tag: /volume1/qvel_exp_fw_updated"));
    EXPECT_EQ(run_.failRollsBack, 0);
    EXPECT_EQ(run_.stage, UPDT_STAGE_FLASH);
}

// Each row breaks one step and lets the steps before it succeed, so the log line shows which one
// stopped the stage. In the last row both calls return 0 and the count of 2 alone makes it fail.
TEST_F(UpdtClosing, EveryEnclosureFailureIs66WithRollbackAndNoTag) {
    struct Row {
        bool toolMissing;
        int update, list, failed;
        const char *line;
    } rows[] = {
        {true, 0, 0, 0, "Failed to copy /volume1/upd@te/qvel_sas_exp_fw/sg_vpd to /usr/qvel/sbin/sg_vpd"},
        {false, -1, 0, 0, "Internal function error when updating enclosure's firmware"},
        {false, 0, -1, 0, "Failed to get list of update failed expansions"},
        {false, 0, 0, 2, "List of update failed expansions is found"},
    };
    for (const Row &r : rows) {
        // The installed tool and the patch's directory both go, so a row with toolMissing fails on
        // the copy and no row profits from what an earlier one installed.
        sandbox::RemoveAll("/usr/qvel/sbin/sg_vpd");
        sandbox::RemoveAll(kPatch + "/qvel_sas_exp_fw");
        if (!r.toolMissing) Put(kPatch + "/qvel_sas_exp_fw/sg_vpd", "vpd tool", 0755);
        sandbox::ClearSyslog();
        FakeEnclosures fake;
        fake.updateResult = r.update;
        fake.listResult = r.list;
        fake.failCount = r.failed;
        // A fresh state for each row. With a shared one, the failRollsBack of 1 from the first row
        // would satisfy the check in all later rows.
        UPDT_RUN_STATE run{};
        run.stage = UPDT_STAGE_ANALYZE;
        EXPECT_EQ(updt::RunEnclosureFirmwareStage(run, fake.Ops()), 66) << r.line;
        EXPECT_EQ(run.failRollsBack, 1) << r.line;
        EXPECT_EQ(run.stage, UPDT_STAGE_ANALYZE) << r.line;
        EXPECT_TRUE(sandbox::SyslogContains(r.line)) << r.line;
        // The tag is not removed between rows, so one written by mistake would fail its own row
        // and those after it.
        EXPECT_FALSE(sandbox::Exists(kTag)) << r.line;
    }
}

// The patch holds no sg_vpd here, which gives 66 once the stage really runs. The 0 therefore shows
// that it returned before the tool copy.
TEST_F(UpdtClosing, EnclosureStageIsSkippedWithoutSasSupport) {
    EXPECT_EQ(UPDTEnclosureFirmwareStage(&run_), 0);
    EXPECT_EQ(run_.failRollsBack, 0);
}

TEST_F(UpdtClosing, EnclosureStageIsSkippedInASmallUpdate) {
    // SAS support is switched on so that optSmallUpdate is the only reason left for the skip.
    WriteInfo("supportsas=\"yes\"\n");
    run_.optSmallUpdate = 1;
    EXPECT_EQ(UPDTEnclosureFirmwareStage(&run_), 0);
    EXPECT_EQ(run_.failRollsBack, 0);
}

TEST_F(UpdtClosing, EnclosureStageCallsTheLibrary) {
    // With the tool in place the copy step passes, and the 66 has to come from the library's
    // update call.
    Put(kPatch + "/qvel_sas_exp_fw/sg_vpd", "vpd tool", 0755);
    // No maximum of enclosures configured: the need-update list fails.
    WriteInfo("supportsas=\"yes\"\n");
    EXPECT_EQ(UPDTEnclosureFirmwareStage(&run_), 66);
    EXPECT_EQ(run_.failRollsBack, 1);
    EXPECT_TRUE(sandbox::SyslogContains("Internal function error when updating enclosure's firmware"));
    EXPECT_FALSE(sandbox::Exists(kTag));
}

// ---- copy phase ----

struct PhaseRow {
    const char *name;
    // Inputs: group goes to gIsGroupUpdate, small and recover go to the options in run_, and
    // dockelle and dual become keys in qvelinfo.conf.
    bool group, small, recover, dockelle, dual;
    int code;
    // Expected effects, each read from a trace: a syslog line for the recovery attempt, a
    // directory on the volume for the staging, and a copied file for the tool.
    bool triesRecovery, stages, refreshesTool;
};

// One process per row: the model flags are read once per process.
class UpdtCopyPhase : public UpdtClosing, public ::testing::WithParamInterface<PhaseRow> {};

TEST_P(UpdtCopyPhase, ChoosesItsStepsByTheRun) {
    const PhaseRow &r = GetParam();
    MakeParts(kPatch);
    // No system partition on a SAS model: every recovery copy fails here.
    WriteInfo(std::string("supportsas=\"yes\"\n") + (r.dockelle ? "dockelle=\"yes\"\n" : "") +
              (r.dual ? "support_dual_head=\"yes\"\n" : ""));
    gIsGroupUpdate = r.group;
    // Starts at another stage, so that UPDT_STAGE_COPY afterwards is the phase's own doing.
    run_.stage = UPDT_STAGE_FLASH;
    run_.optSmallUpdate = r.small;
    run_.optRecoverCopy = r.recover;
    run_.patchInfo.extractsize = 100;
    int code = UPDTCopyPhase(&run_);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(run_.stage, UPDT_STAGE_COPY);
    EXPECT_EQ(run_.failRollsBack, r.code != 0);
    // Since the recovery copy cannot succeed in this setup, its mount error serves as proof that
    // it was attempted.
    EXPECT_EQ(sandbox::SyslogContains("fail to mount root partition at /tmpRoot"), r.triesRecovery);
    EXPECT_EQ(sandbox::Exists(kVolume + "/QvelUpgradePackages"), r.stages);
    // Both places must have the file: the refresh copies the tool and leaves the patch's own in
    // place.
    bool toolCopied =
        sandbox::Exists(kVolume + "/sas_fw_upgrade_tool/run") && sandbox::Exists(kPatch + "/sas_fw_upgrade_tool/run");
    EXPECT_EQ(toolCopied, r.refreshesTool);
    // Six characters are compared, so the failure value has two blanks after "C:0:" to reach the
    // same length as "C:100:".
    EXPECT_EQ(Progress().substr(0, 6), code == 0 ? "C:100:" : "C:0:  ");
    EXPECT_EQ(sandbox::SyslogContains("Failed to backup image"), code == 61);
}

// The failed recovery copy is tolerated on a single controller (code 0) but ends the phase with 61
// on a dual one, before staging or tool refresh. Dockelle and group runs do not attempt it, so
// they return 0 even with dual set. GroupSmallUpdate shows that group wins over recover, while the
// tool is still refreshed.
INSTANTIATE_TEST_SUITE_P(
    Runs, UpdtCopyPhase,
    ::testing::Values(PhaseRow{"FullUpgrade", false, false, false, false, false, 0, true, true, false},
                      PhaseRow{"FullUpgradeDualController", false, false, false, false, true, 61, true, false, false},
                      PhaseRow{"Dockelle", false, false, false, true, true, 0, false, true, false},
                      PhaseRow{"SmallUpdate", false, true, false, false, false, 0, false, false, true},
                      PhaseRow{"SmallUpdateWithCopyDualController", false, true, true, false, true, 61, true, false,
                               false},
                      PhaseRow{"SmallUpdateWithCopy", false, true, true, false, false, 0, true, false, true},
                      PhaseRow{"GroupUpdate", true, false, false, false, true, 0, false, false, false},
                      PhaseRow{"GroupSmallUpdate", true, true, true, false, true, 0, false, false, true}),
    [](const ::testing::TestParamInfo<PhaseRow> &info) { return std::string(info.param.name); });

TEST_F(UpdtClosing, FailedStagingIs26InStageC) {
    MakeArchive(kPatch);
    // xz exits with 1, so the extraction asked for by optDecompress fails.
    sandbox::InstallFake("/usr/bin/xz", {sandbox::FakeAnswer(1)});
    // A dockelle model skips the recovery copy, as its row above shows, which leaves staging as
    // the only step that can fail.
    WriteInfo("dockelle=\"yes\"\n");
    run_.optDecompress = 1;
    EXPECT_EQ(UPDTCopyPhase(&run_), 26);
    EXPECT_EQ(run_.stage, UPDT_STAGE_COPY);
    EXPECT_EQ(run_.failRollsBack, 1);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to move/extract hda1 and packages!!"));
    EXPECT_EQ(Progress().substr(0, 4), "C:0:");
}

TEST_F(UpdtClosing, SasToolRefreshReplacesTheOldOneWhenThePatchHasAnExecutableOne) {
    Put(kVolume + "/sas_fw_upgrade_tool/old", "old");
    UPDTRefreshSasTool();  // the patch has none: nothing changes
    EXPECT_TRUE(sandbox::Exists(kVolume + "/sas_fw_upgrade_tool/old"));

    Put(kPatch + "/sas_fw_upgrade_tool/run", "new", 0755);
    UPDTRefreshSasTool();
    // The old file must be gone: the directory is replaced, not merged with the new one.
    EXPECT_FALSE(sandbox::Exists(kVolume + "/sas_fw_upgrade_tool/old"));
    EXPECT_EQ(sandbox::ReadFile(kVolume + "/sas_fw_upgrade_tool/run"), "new");
    EXPECT_EQ(sandbox::ReadFile(kPatch + "/sas_fw_upgrade_tool/run"), "new");

    // A tool that is not executable is left out.
    sandbox::RemoveAll(kPatch + "/sas_fw_upgrade_tool");
    // The name itself is now a plain file with mode 0644, where the step before had a directory
    // with an executable in it.
    Put(kPatch + "/sas_fw_upgrade_tool", "not executable", 0644);
    // Removes the copy made earlier in this test, which would otherwise make the last check fail.
    sandbox::RemoveAll(kVolume + "/sas_fw_upgrade_tool");
    UPDTRefreshSasTool();
    EXPECT_FALSE(sandbox::Exists(kVolume + "/sas_fw_upgrade_tool"));
}

// ---- database dump ----

const std::string kScript = "/tmp/.@DDPGDUMP.sh";
// The generated script prefers this service script when it exists and falls back to kOldService.
const std::string kService = "/usr/qvel/etc.defaults/rc.sysv/S20pgsql.sh";
const std::string kOldService = "/usr/qvel/etc.defaults/rc.sysv/pgsql.sh";
const std::string kDumpAll = "/usr/bin/pg_dumpall";

// Compared byte for byte with the script that ran, so the blank before each newline counts too.
const char kScriptText[] =
    "#!/bin/sh \n"
    "_PGDATA=/var/services/pgsql \n"
    "PGDATA=\"`/usr/bin/readlink ${_PGDATA}`\" \n"
    "if [ -f /usr/qvel/etc.defaults/rc.sysv/S20pgsql.sh ]; then \n"
    "\tPGSQL_SCRIPT=\"/usr/qvel/etc.defaults/rc.sysv/S20pgsql.sh\" \n"
    "else \n"
    "\tPGSQL_SCRIPT=\"/usr/qvel/etc.defaults/rc.sysv/pgsql.sh\" \n"
    "fi \n"
    "${PGSQL_SCRIPT} start \n"
    "/usr/bin/pg_dumpall -U postgres --disable-triggers -f ${PGDATA}/pgsql-32bit.sql > ${PGDATA}/pg_upgrade_dump.log "
    "2>&1 \n"
    "${PGSQL_SCRIPT} stop \n";

class UpdtPgDump : public UpdtClosing {
protected:
    void SetUp() override {
        UpdtClosing::SetUp();
        sandbox::MakeDirs("/var/pgdata");
        sandbox::MakeDirs("/var/services");
        // The generated script resolves this link with readlink, so the dump path expected below
        // starts with /var/pgdata and not with the link's name.
        sandbox::Symlink("/var/pgdata", "/var/services/pgsql");
        // The service fake keeps what the script looked like while it ran.
        service_ = sandbox::FakeAnswer(0).WithScript(
            "[ \"$1\" = start ] && stat -c %a " + kScript + " > /run/mode && cp " + kScript + " /run/script; exit 0");
        // The script is deleted after the run, so the fake saves its mode and text during "start",
        // while it still exists.
        sandbox::InstallFake(kService, {service_});
        sandbox::InstallFake(kDumpAll);
    }
    // An empty build writes a VERSION without a buildnumber line, which is how a test gets an
    // unreadable build.
    static void Build(const std::string &build) {
        Put("/etc.defaults/VERSION", build.empty() ? "majorversion=\"5\"\n" : "buildnumber=\"" + build + "\"\n");
    }
    sandbox::FakeAnswer service_;
};

// Build 5873 still dumps and 5874 in a later test does not, so the two pin the limit from both
// sides.
TEST_F(UpdtPgDump, OldSystemsDumpThroughAFreshScript) {
    Build("5873");
    Put("/etc/victim", "precious");
    // A link waits where the script will be written. Writing through it would overwrite the
    // victim, so the link has to be replaced by a new file.
    sandbox::Symlink("/etc/victim", kScript);
    UPDTDumpPostgreSQL();
    EXPECT_EQ(sandbox::ReadFile("/etc/victim"), "precious");
    EXPECT_EQ(sandbox::ReadFile("/run/script"), kScriptText);
    EXPECT_EQ(sandbox::ReadFile("/run/mode"), "700\n");
    auto calls = sandbox::FakeCalls(kService);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args(), (std::vector<std::string>{"start"}));
    EXPECT_EQ(calls[1].Args(), (std::vector<std::string>{"stop"}));
    auto dumps = sandbox::FakeCalls(kDumpAll);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].Args(), (std::vector<std::string>{"-U", "postgres", "--disable-triggers", "-f",
                                                          "/var/pgdata/pgsql-32bit.sql"}));
    // The shell creates the log through the redirection, even though the fake prints nothing.
    EXPECT_TRUE(sandbox::Exists("/var/pgdata/pg_upgrade_dump.log"));
    EXPECT_FALSE(sandbox::Exists(kScript));
    EXPECT_FALSE(sandbox::SyslogContains("Failed to dump pgsql database."));
}

TEST_F(UpdtPgDump, WithoutTheNewServiceScriptTheOldOneRuns) {
    Build("5000");
    // SetUp installed this one, and the script's -f test would pick it as long as it exists.
    sandbox::RemoveAll(kService);
    sandbox::InstallFake(kOldService);
    UPDTDumpPostgreSQL();
    EXPECT_EQ(sandbox::FakeCallCount(kOldService), 2);
    EXPECT_EQ(sandbox::FakeCallCount(kDumpAll), 1);
}

TEST_F(UpdtPgDump, NewerSystemsOnlyRemoveALeftoverScript) {
    Build("5874");
    Put(kScript, "leftover");
    UPDTDumpPostgreSQL();
    EXPECT_FALSE(sandbox::Exists(kScript));
    EXPECT_EQ(sandbox::FakeCallCount(kService), 0);
}

// UPDTDumpPostgreSQL returns nothing, so the syslog is the only place a failure shows. The
// leftover script is removed in both cases.
TEST_F(UpdtPgDump, AnUnreadableBuildOrAFailedDumpIsLoggedOnly) {
    Build("");
    Put(kScript, "leftover");
    UPDTDumpPostgreSQL();
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get build number"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to dump pgsql database."));
    EXPECT_FALSE(sandbox::Exists(kScript));
    EXPECT_EQ(sandbox::FakeCallCount(kService), 0);

    Build("5873");
    // The first half logged the same closing line, which would otherwise satisfy the check below.
    sandbox::ClearSyslog();
    // "stop" is the script's last command, so its status 3 becomes the status of the whole script
    // although the dump itself succeeded.
    sandbox::InstallFake(kService, {service_, sandbox::FakeAnswer(3)});  // "stop" fails
    UPDTDumpPostgreSQL();
    EXPECT_TRUE(sandbox::SyslogContains("failed to dump database[0x"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to dump pgsql database."));
    EXPECT_FALSE(sandbox::Exists(kScript));
}
}  // namespace

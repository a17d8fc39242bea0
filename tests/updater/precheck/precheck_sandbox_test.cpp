// UPDTPreCheck in the appliance sandbox: the blocking checks in their order,
// the version table's edges, the free-space edge of the LUN check, and the
// warnings joined with their HTML, the enclosure firmware warning over the
// enclosure fake.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enclosure_unit.hpp"
#include "fakes/enclosure_fake.hpp"
#include "precheck_fixture.hpp"
#include "precheck_internal.hpp"
#include "support/sandbox.hpp"
#include "updater/precheck.h"
#include "updater/updater.h"

using namespace precheck_test;

namespace {
// Opening tag of a package entry in the expected reasons; the tests add the displayed name and the
// closing tag.
constexpr char kItem[] = "<li style=\"list-style-position: inside;\">";

// Calls UPDTPreCheck() inside the test process, so the two globals that tell it where the program
// is and which language to use are set here by hand. They are set again for each test, since one
// test replaces the program path.
class PreCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        Standard();
        std::snprintf(gszProgramPath, sizeof gszProgramPath, "%s", kProgram.c_str());
        std::snprintf(gszLanguage, sizeof gszLanguage, "enu");
    }
    // Static so that the captureless lambdas in the blocking table can call it without a fixture
    // object.
    static void LdapServerEnabled() {
        sandbox::MakeDirs("/usr/qvel/etc/qvelservice.d");
        sandbox::WriteFile("/usr/qvel/etc/qvelservice.d/ldap-server.cfg",
                           R"({"auto_start":"yes","init_job_map":{"upstart":["j"]}})");
    }
};

// ---- blocking checks ----

// Check k and every later one are made to fire: the reason is always k's.
class BlockingOrder : public PreCheck, public ::testing::WithParamInterface<int> {};

TEST_P(BlockingOrder, FirstThatFiresWritesItsReason) {
    // The arrangements are plain function pointers, so their lambdas can't capture anything.
    struct Blocking {
        void (*arrange)();
        const char *reason;
    };
    // The position in this table is the order in which the checks must fire; the test parameter
    // indexes it. A new check has to be inserted at its place here, with the loop start and the
    // range of the suite adjusted to match.
    const Blocking checks[] = {
        {[] { Cluster(2, 1); }, "Stop the virtual machines first."},
        {[] { WriteSystem("6", "0", "7300"); }, "Install NXM 6.0-7321 before this patch."},
        {[] {
             Volume(2, "102400");
             LunConf("/volume2");
         },
         "A volume is full.<br>[/volume2]"},
        {[] {
             // 7.0-15016 is new enough for the version check and still within the builds the LDAP
             // check covers, so this arrangement does not set off an earlier check.
             HaActive();
             WriteSystem("7", "0", "15016");
             LdapServerEnabled();
         },
         "Stop the LDAP server.<br>"},
        {[] {
             HaActive();
             sandbox::InstallFake(kPkgTool, {sandbox::FakeAnswer(0)});
         },
         "Remove TorvaLinde first."},
        {[] { sandbox::WriteFile("/tmp/.systemdr.running", ""); }, "Disaster recovery runs.<br>"},
    };
    const int first = GetParam();
    // Later arrangements first, so the version of H2 wins over that of H4.
    for (int k = 5; k >= first; --k) checks[k].arrange();
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked(checks[first].reason));
}

// The range excludes its upper end, giving 0 to 5, which the naming function turns into H1 to H6.
INSTANTIATE_TEST_SUITE_P(H, BlockingOrder, ::testing::Range(0, 6),
                         [](const auto &info) { return "H" + std::to_string(info.param + 1); });

TEST_F(PreCheck, ClosingLinesOfTheBlockingChecks) {
    // Together with the 1 used in the ordering test, this shows that both answers block; the
    // logged line carries the code itself.
    Cluster(2, 2);  // guests still run
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked("Stop the virtual machines first."));
    EXPECT_TRUE(sandbox::SyslogContains("vmm related check fail 2."));

    // Any other answer of the cluster passes the check.
    Cluster(0, 0);  // member count unknown: an error to the hard check, a warning to the soft one
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed("The cluster will be incompatible.<br>"));
    EXPECT_TRUE(sandbox::SyslogContains("Unknown error -1 when precheck"));

    // Ends the cluster's part of the test, so neither its check nor its warning mixes with the
    // disaster recovery cases below.
    sandbox::RemoveAll("/usr/qvel/etc/ccc/cccinfo.conf");
    sandbox::WriteFile("/tmp/.systemdr.running", "");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to upgrade due to some reason in VexoDR."));
    // Only root's own skip flag counts.
    sandbox::WriteFile("/tmp/.skip_dr_upgrade_check", "");
    // The flag exists but belongs to user 1000, so the run still blocks. Handing the same file to
    // root is the one change before the run that passes.
    ASSERT_EQ(chown("/tmp/.skip_dr_upgrade_check", 1000, 1000), 0);
    EXPECT_EQ(UPDTPreCheck(), 62);
    ASSERT_EQ(chown("/tmp/.skip_dr_upgrade_check", 0, 0), 0);
    EXPECT_EQ(UPDTPreCheck(), 0);
    EXPECT_EQ(ResultFile(), Allowed(""));
}

// The message names the first step the system has not reached, not the newest one. 5.2-5564 is
// sent to 5.2-5565, while 5.2-5565 has that step behind it and is sent to 6.0-7321. The 4.99 row
// makes sure a two-digit minor number does not carry a system past 5.0.
TEST_F(PreCheck, VersionTableEdges) {
    struct Case {
        const char *major, *minor, *build, *first;  // null: not too old
    } cases[] = {
        {"6", "0", "7320", "NXM 6.0-7321"}, {"6", "0", "7321", nullptr},      {"5", "2", "5564", "NXM 5.2-5565"},
        {"5", "2", "5565", "NXM 6.0-7321"}, {"5", "0", "4000", "NXM 5.2-5565"}, {"4", "99", "3000", "NXM 5.0"},
        {"4", "3", "3000", "NXM 5.0"},      {"4", "2", "3000", "NXM 4.3"},      {"2", "1", "1000", "NXM 4.3"},
        {"2", "0", "1000", "NXM 2.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.major) + "." + c.minor + "-" + c.build);
        // Rewrites the whole record, so nothing of the previous row is left over.
        WriteSystem(c.major, c.minor, c.build);
        if (c.first == nullptr) {
            EXPECT_EQ(UPDTPreCheck(), 0);
            EXPECT_EQ(ResultFile(), Allowed(""));
        } else {
            EXPECT_EQ(UPDTPreCheck(), 62);
            EXPECT_EQ(ResultFile(), Blocked(std::string("Install ") + c.first + " before this patch."));
        }
    }
    // The system's own name goes in front of the version.
    WriteSystem("6", "0", "7000");
    // Replaces the file that WriteSystem has just written, so it has to come after that call.
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_model\"\nos_name=\"QOS\"\n");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked("Install QOS 6.0-7321 before this patch."));
    EXPECT_TRUE(sandbox::SyslogContains("orgNXMVersion=600"));
    EXPECT_TRUE(sandbox::SyslogContains("Version not enough"));
}

// A missing text must not weaken the block: a built-in English sentence takes its place, still
// with the required version filled in, and the missing key is logged.
TEST_F(PreCheck, TooOldSystemBlocksEvenWithoutItsText) {
    auto texts = DefaultTexts();
    texts.erase("not_enough_version");
    WriteTexts(texts);
    WriteSystem("5", "2", "5500");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked("Please upgrade to NXM 5.2-5565 first."));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to find key [0x2000"));
}

TEST_F(PreCheck, UnreadableSystemRecordWritesNothing) {
    // A build number of 0 makes the record count as unreadable. The run then ends with 62 and no
    // result file, unlike a block, which also gives 62 but leaves a reason.
    WriteSystem("6", "2", "0");
    sandbox::WriteFile(kResult, "can_continue=yes\n");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), "<none>");  // the last run's result is gone
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get system info, errorNum = 6"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to parse version to update"));
}

TEST_F(PreCheck, LunCheckFreeSpaceEdgeAndConfigurations) {
    // Static storage lets the replacement probe read the variable without capturing it, which it
    // needs to convert to a function pointer. The test can then change the free space between
    // runs.
    static unsigned long long freeBytes = 0;
    auto &probe = updt::precheck::Probes();
    const auto real = probe.availBytes;
    probe.availBytes = [](const char *) { return freeBytes; };
    // The size of this mount plays no part in the LUN check, as the replaced probe answers for it.
    Volume(2, "4096");
    LunConf("/volume2");

    // 100 * 1024 * 1024 bytes. The limit itself still counts as full, and one byte more passes.
    freeBytes = 104857600;
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked("A volume is full.<br>[/volume2]"));
    EXPECT_TRUE(sandbox::SyslogContains("Out of free space for iSCSI LUN updater. root path: /volume2"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to pass free volume space hard check for iSCSI LUN updater."));

    freeBytes = 104857601;
    EXPECT_EQ(UPDTPreCheck(), 0);
    EXPECT_EQ(ResultFile(), Allowed(""));

    // The older place of the configuration counts too; one without a section does not.
    freeBytes = 0;
    // With zero bytes free, passing can only come from the configuration being disregarded. This
    // file stays as it is for the next run, so the block there is due to the second location.
    sandbox::WriteFile("/volume2/@iSCSITrg/iscsi_lun.conf", "name=\"no section\"\n");
    EXPECT_EQ(UPDTPreCheck(), 0);
    LunConf("/volume2", "@iSCSI/LUN");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked("A volume is full.<br>[/volume2]"));
    // Probes() hands out shared state, so the real function has to be put back or later tests in
    // this process would see the fake free space.
    probe.availBytes = real;
}

// ---- warnings ----

void Office(const std::string &version, bool withFileSync = false) {
    sandbox::MakeDirs("/var/packages/Spreadsheet");
    sandbox::WriteFile("/var/packages/Spreadsheet/INFO", "version=\"" + version + "\"\n");
    // The presence of this second package switches the advice from updating Office to updating it
    // and replacing the sync.
    if (withFileSync) {
        sandbox::MakeDirs("/var/packages/TeraLune");
        sandbox::WriteFile("/var/packages/TeraLune/INFO", "version=\"1.0\"\n");
    }
}

// Sets off five warnings at once to fix their order: incompatible packages, unsupported packages,
// full volume, Office, cluster. Each part ends with its own line break. The displayed name can
// differ from the package id, as with MorvaTel and "Morva Tel".
TEST_F(PreCheck, WarningsJoinedInTheirOrderWithTheirHtml) {
    EnablePackage("QuinaDrel");
    EnablePackage("MorvaTel");
    WritePatch("1024");  // twice 1 MB, on a volume of 1 MB
    Volume(3, "1024");
    Office("2.3.1", true);
    Cluster(2, 0);  // guests stopped: the hard check passes, the soft one warns
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed(std::string("Incompatible:") + kItem + "QuinaDrel</li><br>" +
                                    "No longer supported:" + kItem + "Morva Tel</li><br>" + "A volume is full.<br>" +
                                    "Update Office and replace the sync.<br>" + "The cluster will be incompatible.<br>"));
    EXPECT_TRUE(sandbox::SyslogContains("[CheckPackageSizeFullVolume] Find [1] internal volume, external volume count= [0]"));
    EXPECT_TRUE(sandbox::SyslogContains("CheckPackageSizeFullVolume, err=-1"));
    EXPECT_TRUE(sandbox::SyslogContains("Inform user or block update flow"));
    EXPECT_FALSE(sandbox::Exists("/tmp/update.message"));  // no message file from the pre-check
}

// ---- the enclosure firmware warning (W5) ----
//
// One expansion unit (enclosure_unit.hpp) answered by the enclosure fake;
// the model's SAS support is read once per process, so each model is a case
// of its own.

class PreCheckEnclosure : public PreCheck {
protected:
    void Unit(const std::string &firmware, const std::string &info) {
        // Appended to the file that Standard() wrote. WriteSystem() rewrites that file, so calling
        // it after Unit() would lose the SAS settings.
        sandbox::AppendFile("/etc.defaults/qvelinfo.conf", info);
        enclosure_unit::LayOut(firmware);
        enclosure_unit::Serve(fake_);
    }
    // A new fake for each test, so the call counts compared below belong to that test alone.
    fakes::EnclosureFake fake_;
};

// Both settings matter: without the first no enclosure is looked at, and without the second
// building the list fails. Two tests below leave out one each.
constexpr char kSas[] = "supportsas=\"yes\"\nsas_enclosure_max=\"4\"\n";
constexpr char kEnclosureWarning[] = "Enclosure firmware will be updated.<br>";

TEST_F(PreCheckEnclosure, AUnitThatNeedsAnUpdateWarnsFirst) {
    // The enclosure warning goes in front of the others. Office is laid out without the sync
    // package here, so the shorter advice is expected.
    Unit("0100", kSas);
    EnablePackage("QuinaDrel");
    WritePatch("1024");
    Volume(3, "1024");
    Office("2.3.1");
    Cluster(2, 0);
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed(std::string(kEnclosureWarning) + "Incompatible:" + kItem + "QuinaDrel</li><br>" +
                                    "A volume is full.<br>" + "Update Office.<br>" +
                                    "The cluster will be incompatible.<br>"));
    EXPECT_GT(fake_.Calls(fakes::EnclosureFake::Call::SmpSend), 0) << "the unit was looked at";

    // Alone, the warning is the whole reason.
    sandbox::RemoveAll("/var/packages");
    sandbox::RemoveAll("/tmp/.ccc.force.incompatible.upgrade");
    sandbox::RemoveAll("/usr/qvel/etc/ccc/cccinfo.conf");
    // Back to a package size of 1 KB. The volume of 1024 KB is still mounted and listed, but twice
    // 1 KB now fits, so its warning disappears.
    WritePatch();
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed(kEnclosureWarning));
    EXPECT_FALSE(sandbox::SyslogContains("Failed to get list of enclosure needed to be update"));
    // The pre-check may query the unit but must not send firmware to it.
    EXPECT_EQ(fake_.Calls(fakes::EnclosureFake::Call::WriteBuffer), 0);
    EXPECT_FALSE(sandbox::Exists("/var/encFWUpdateFailList")) << "the pre-check updates nothing";
}

TEST_F(PreCheckEnclosure, AUnitWithCurrentFirmwareAddsNothing) {
    Unit(enclosure_unit::kCurrentFirmware, kSas);
    EXPECT_EQ(UPDTPreCheck(), 0);
    EXPECT_EQ(ResultFile(), Allowed(""));
    // Without this, the empty reason could also mean that the unit was skipped rather than found
    // current.
    EXPECT_GT(fake_.Calls(fakes::EnclosureFake::Call::SmpSend), 0);
}

TEST_F(PreCheckEnclosure, AFailingListIsLoggedAndAddsNothing) {
    // No maximum of enclosures configured: the need-update list fails.
    Unit("0100", "supportsas=\"yes\"\n");
    // The Office warning shows that the remaining warnings are still gathered after the enclosure
    // list has failed.
    Office("2.3.1");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed("Update Office.<br>"));
    EXPECT_EQ(sandbox::SyslogCount("Failed to get list of enclosure needed to be update"), 1);
}

TEST_F(PreCheckEnclosure, AModelWithoutSasSupportAddsNothing) {
    // The unit still reports the old firmware that warns elsewhere, so the missing SAS support is
    // what keeps the reason empty.
    Unit("0100", "sas_enclosure_max=\"4\"\n");
    EXPECT_EQ(UPDTPreCheck(), 0);
    EXPECT_EQ(ResultFile(), Allowed(""));
    EXPECT_FALSE(sandbox::SyslogContains("Failed to get list of enclosure needed to be update"));
    EXPECT_EQ(fake_.Calls(fakes::EnclosureFake::Call::SmpSend), 0) << "no enclosure is looked at";
}

TEST_F(PreCheck, PackageListsAlone) {
    EnablePackage("vGrellan");
    // Enabled before KestriVane but expected after it: the order of the entries does not follow
    // the order in which packages were enabled here.
    EnablePackage("DrevaLonix");
    EnablePackage("KestriVane");
    sandbox::MakeDirs("/var/packages/QuinaDrel");  // installed, not enabled
    EXPECT_EQ(UPDTPreCheck(), 62);
    // Entries of one list follow each other directly, and a single line break closes the list.
    EXPECT_EQ(ResultFile(), Allowed(std::string("Incompatible:") + kItem + "vGrellan</li><br>No longer supported:" +
                                    kItem + "Kestri Vane</li>" + kItem + "Dreva Lonix</li><br>"));
    sandbox::RemoveAll("/var/packages/vGrellan");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed(std::string("No longer supported:") + kItem + "Kestri Vane</li>" + kItem +
                                    "Dreva Lonix</li><br>"));
}

TEST_F(PreCheck, OfficeVersions) {
    // The major number decides: 1 and 2 get the advice, 3 and above do not. "10.1" would fail if
    // the numbers were compared as text, since "10" sorts before "3". A major of 0 or one that is
    // not a number adds no warning.
    struct Case {
        const char *version;
        bool fileSync;
        const char *part;
    } cases[] = {
        {"2.3.1", false, "Update Office.<br>"}, {"1", false, "Update Office.<br>"},
        {"1.9", true, "Update Office and replace the sync.<br>"},
        {"3.0.1", false, ""}, {"10.1", false, ""}, {"0.9", false, ""}, {"beta.2", false, ""}, {"...", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Clears the sync package left by the "1.9" row, which would otherwise change later
        // advice.
        sandbox::RemoveAll("/var/packages");
        Office(c.version, c.fileSync);
        EXPECT_EQ(UPDTPreCheck(), c.part[0] != '\0' ? 62 : 0);
        EXPECT_EQ(ResultFile(), Allowed(c.part));
    }
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get Office version from ..."));
    // A missing version entry is logged with a different message from an unreadable one, and
    // neither adds a warning.
    sandbox::WriteFile("/var/packages/Spreadsheet/INFO", "name=\"no version\"\n");
    EXPECT_EQ(UPDTPreCheck(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get Office version [0x2000"));
}

TEST_F(PreCheck, NothingToTellGivesTheThreeKeysAndZero) {
    // The extra key must be gone afterwards, which shows that the result is written anew and not
    // merged into the old file.
    sandbox::WriteFile(kResult, "can_continue=no\nreason=old\nextra=1\n");
    EXPECT_EQ(UPDTPreCheck(), 0);
    EXPECT_EQ(ResultFile(), Allowed(""));
    EXPECT_FALSE(sandbox::SyslogContains("Inform user or block update flow"));
}

TEST_F(PreCheck, TextsAreNeverFormats) {
    auto texts = DefaultTexts();
    // The "%s" receives the package name, while "100%", "%d" and "%n" have to come out unchanged.
    // Passing such a text to a printf-style call as its format would read arguments that do not
    // exist.
    texts["not_supported_pkg_for_qha"] = "100% sure: remove %s (%d%n)";
    texts["must_read_description_short"] = "Read %s %n%% first";
    texts["update_to_office3"] = "Office %s%x";
    WriteTexts(texts);
    Office("2.0");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Allowed("Office %s%x<br>", "Read %s %n%% first"));
    // Comes after the warning part because the active HA role and the fake tool make a blocking
    // check fire, and its reason would replace the warning under test.
    HaActive();
    sandbox::InstallFake(kPkgTool, {sandbox::FakeAnswer(0)});
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), Blocked("100% sure: remove TorvaLinde (%d%n)"));
    auto calls = sandbox::FakeCalls(kPkgTool);
    ASSERT_EQ(calls.size(), 1u);
    // The tool is asked for the version of the package, and its exit code 0 counts as installed.
    EXPECT_EQ(calls[0].Args(), (std::vector<std::string>{"version", "TorvaLinde"}));
}

TEST_F(PreCheck, MissingWarningTextIsEmptyAndLogged) {
    auto texts = DefaultTexts();
    texts.erase("must_read_description_short");
    WriteTexts(texts);
    EXPECT_EQ(UPDTPreCheck(), 0);
    // The key is still written with nothing behind it, and the exit code stays 0: a missing note
    // is neither a failure nor a warning.
    EXPECT_EQ(ResultFile(), Allowed("", ""));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to find key [0x2000"));
}

// A program path so long that its texts file's path does not fit names no
// texts file; an earlier run's result never survives.
TEST_F(PreCheck, TextsPathTooLongIsNoTextsFile) {
    // The program path has 1019 characters. Its folder has 1011, and "/texts/enu/strings" adds 18,
    // so the texts path comes to 1029.
    const std::string program = "/" + std::string(1010, 'd') + "/updater";
    std::snprintf(gszProgramPath, sizeof gszProgramPath, "%s", program.c_str());
    sandbox::WriteFile(kResult, "can_continue=yes\nreason=\n");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), "<none>");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get strings! /ddd"));
}

TEST_F(PreCheck, UnreadablePatchRecordFailsTheWarnings) {
    // The texts and the system record are intact, so the blocking checks pass and the failure
    // comes from the warnings. Even then no partial result is left behind.
    sandbox::RemoveAll(kPatchDir + "/VERSION");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_EQ(ResultFile(), "<none>");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get patch info, errorNum = 7"));
    EXPECT_TRUE(sandbox::SyslogContains("soft check failed"));
}

TEST_F(PreCheck, LdapCheckOnlyUpToItsBuild) {
    HaActive();
    LdapServerEnabled();
    // One build above the edge: the LDAP server is enabled and HA is active, yet the run passes.
    // 15016 still blocks.
    WriteSystem("7", "0", "15017");
    EXPECT_EQ(UPDTPreCheck(), 0);
    WriteSystem("7", "0", "15016");
    EXPECT_EQ(UPDTPreCheck(), 62);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to check ldap server enable state."));
    // Without HA the LDAP server and the packages are no concern.
    sandbox::RemoveAll("/tmp/.ha.running");
    sandbox::InstallFake(kPkgTool, {sandbox::FakeAnswer(0)});
    EXPECT_EQ(UPDTPreCheck(), 0);
    // Zero calls show that the package check is skipped without HA, not merely disregarded
    // afterwards.
    EXPECT_EQ(sandbox::FakeCallCount(kPkgTool), 0);
}
}  // namespace

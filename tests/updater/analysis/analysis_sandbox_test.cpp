// The analysis against fixture systems, patches, disks and volumes.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "support/sandbox.hpp"
#include "updater/analysis.h"
#include "updater/updater.h"

using namespace analysis_test;

namespace {
// Calls the analysis functions directly, from the parts to the whole: first the readers of the
// system and patch records, then UPDTCheckVersion on records built in memory, then UPDTAnalyze on
// complete fixtures, and last the mount at /tmpRoot. A refusal shows as -1 with a code from the
// parts and as the code itself from UPDTAnalyze. The fixture classes build on each other, each
// adding to or replacing the setup of its base. Many checks read the syslog or
// /tmp/update.message, so these are cleared where an older entry could satisfy them.
const std::string kPatch = "/tmp/patch";

bool UpdateLogHas(const std::string &text) {
    auto log = sandbox::ReadFileIfExists("/var/log/qvelupdate.log");
    // The tab before and the line break after the text make it match a whole entry behind its time
    // stamp, not a part of one.
    return log && log->find("\t" + text + "\n") != std::string::npos;
}

class UpdtAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        // UPDTAnalyze takes no directory argument; it finds the patch through this global, so it
        // has to be set before each analysis.
        std::snprintf(gszPatchDir, sizeof(gszPatchDir), "%s", kPatch.c_str());
        sandbox::ClearSyslog();
    }
};

// ---- version records ----

TEST_F(UpdtAnalysis, SystemRecord) {
    SysFiles s;
    // The combined number keeps only the last two digits of the minor version: 6 * 100 + 105 % 100
    // = 605, while info.minor stays 105.
    s.minor = "105";
    s.phase = "beta";
    WriteSystem("", s);
    SYS_VERSION_INFO info{};
    int code = 77;
    ASSERT_EQ(UPDTGetSysVersion("/", &info, &code), 0);
    EXPECT_EQ(code, 77);  // written only on a refusal
    EXPECT_EQ(info.major, 6);
    EXPECT_EQ(info.minor, 105);
    EXPECT_EQ(info.majorMinor, 605);
    EXPECT_EQ(info.buildphase, 0);  // a word
    EXPECT_EQ(info.buildnumber, 7321);
    EXPECT_STREQ(info.szProductVersion, "6.2");
    EXPECT_STREQ(info.szUnique, "qvel_x86_model");
    // The file has no os_name line at this point, so this is the default name.
    EXPECT_STREQ(info.szOsName, "NXM");

    s.osName = "QOS";
    // The record still holds "6.2" from the first call, so the empty string below shows that the
    // reader clears the field when the key is absent.
    s.withProduct = false;
    WriteSystem("/tmpRoot", s);
    ASSERT_EQ(UPDTGetSysVersion("/tmpRoot", &info, &code), 0);
    EXPECT_STREQ(info.szOsName, "QOS");
    EXPECT_STREQ(info.szProductVersion, "");
}

TEST_F(UpdtAnalysis, SystemRecordRefusals) {
    // The root is passed as "/", and the paths in the expected log lines therefore begin with
    // three slashes.
    struct Case {
        const char *key;  // removed from its file
        int code;
        const char *log;
    } cases[] = {
        {"unique", 8, "fail to read company in ///etc.defaults/qvelinfo.conf"},
        {"majorversion", 6, "fail to read major version in ///etc.defaults/VERSION"},
        {"minorversion", 6, "fail to read minor version in ///etc.defaults/VERSION"},
        {"buildphase", 6, "fail to read buildphase in ///etc.defaults/VERSION"},
        {"buildnumber", 6, "fail to read buildnumber in ///etc.defaults/VERSION"},
    };
    for (const auto &c : cases) {
        WriteSystem("", SysFiles{});
        for (const char *file : {"/etc.defaults/VERSION", "/etc.defaults/qvelinfo.conf"}) {
            std::string text = sandbox::ReadFile(file), out;
            // The key is looked for in both files and cut out of the one that has it, line break
            // included. The other file is written back unchanged.
            size_t at = text.find(std::string(c.key) + "=");
            if (at != std::string::npos) text.erase(at, text.find('\n', at) - at + 1);
            sandbox::WriteFile(file, text);
        }
        // Clearing per row keeps a line logged for one key from passing as the line of the next.
        sandbox::ClearSyslog();
        SYS_VERSION_INFO info{};
        int code = 0;
        EXPECT_EQ(UPDTGetSysVersion("/", &info, &code), -1) << c.key;
        EXPECT_EQ(code, c.code) << c.key;
        EXPECT_TRUE(sandbox::SyslogContains(c.log)) << c.key;
    }
}

TEST_F(UpdtAnalysis, SystemRecordLimitsAndValidity) {
    SysFiles s;
    s.unique = std::string(129, 'u');  // one more than is kept
    WriteSystem("", s);
    SYS_VERSION_INFO info{};
    int code = 0;
    EXPECT_EQ(UPDTGetSysVersion("/", &info, &code), -1);
    EXPECT_EQ(code, 8);

    s = SysFiles{};
    s.unique = std::string(128, 'u');
    // The product version is optional, unlike the model: at 33 characters it comes back empty and
    // is logged, but the call still returns 0.
    s.product = std::string(33, 'p');  // unreadable, logged, the record goes on
    WriteSystem("", s);
    EXPECT_EQ(UPDTGetSysVersion("/", &info, &code), 0);
    EXPECT_STREQ(info.szProductVersion, "");
    EXPECT_TRUE(sandbox::SyslogContains("fail to read porduct version in ///etc.defaults/VERSION"));

    s = SysFiles{};
    s.build = "0";
    WriteSystem("", s);
    EXPECT_EQ(UPDTGetSysVersion("/", &info, &code), -1);
    EXPECT_EQ(code, 6);
    // The log line gives build, major and minor in this order.
    EXPECT_TRUE(sandbox::SyslogContains("bad buildnumber or version of system in [/]: 0, 6, 2"));
    s = SysFiles{};
    // The lowest valid combined version is 100. Here 0 * 100 + 99 = 99 is refused, and 1.0 below
    // gives exactly 100. The build stays at 7321, so the version alone decides.
    s.major = "0";
    s.minor = "99";  // majorMinor 99
    WriteSystem("", s);
    EXPECT_EQ(UPDTGetSysVersion("/", &info, &code), -1);
    s.major = "1";
    s.minor = "0";  // majorMinor 100 is valid
    WriteSystem("", s);
    EXPECT_EQ(UPDTGetSysVersion("/", &info, &code), 0);

    // Bad parameters are no refusal of a system: the call returns -1 but leaves the code as it
    // was, here 55.
    code = 55;
    EXPECT_EQ(UPDTGetSysVersion(nullptr, &info, &code), -1);
    EXPECT_EQ(code, 55);
    EXPECT_TRUE(sandbox::SyslogContains("bad parameters"));
}

TEST_F(UpdtAnalysis, PatchRecord) {
    PatchFiles p;
    // 5000000000 is above 4294967295, the largest 32-bit value, so the size survives only if it is
    // read and stored in 64 bits.
    p.extract = "5000000000";
    p.minor = "105";
    WritePatch(kPatch, p);
    PATCH_VERSION_INFO info{};
    int code = 0;
    ASSERT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), 0);
    EXPECT_STREQ(info.szUnique, "qvel_x86_model");
    EXPECT_EQ(info.majorMinor, 605);
    EXPECT_EQ(info.buildnumber, 7400);
    EXPECT_EQ(info.buildphase, 1);
    EXPECT_EQ(info.extractsize, 5000000000LL);
    EXPECT_EQ(info.packageextractsize, 2000);
    EXPECT_EQ(info.indexdbextractsize, 300);
    EXPECT_EQ(info.qvelhdpackimgextractsize, 400);
    EXPECT_STREQ(info.szProductVersion, "6.3");
}

TEST_F(UpdtAnalysis, PatchRecordRefusals) {
    struct Case {
        const char *key;
        int code;
        // A missing unique is refused with 9 and logs nothing, which its row checks by an empty
        // syslog.
        const char *log;  // nullptr: no line
    } cases[] = {
        {"unique", 9, nullptr},
        {"majorversion", 7, "Fail to read new major version"},
        {"minorversion", 7, "Fail to read new minor version"},
        {"buildphase", 7, "Fail to read new build phase"},
        {"buildnumber", 7, "Fail to read new build number"},
        {"extractsize", 7, "Fail to get patch size"},
        {"packageextractsize", 7, "Fail to get package size"},
        {"indexdbextractsize", 7, "Fail to get indexdb size"},
        {"qvelhdpackimgextractsize", 7, "Fail to get qvelhdpack size"},
    };
    for (const auto &c : cases) {
        std::string text = PatchVersionText(PatchFiles{});
        // "extractsize=" is also the tail of "packageextractsize=" and of two more keys, so the
        // search includes the line break before the key. The unique line comes first and has none
        // before it; the search then finds nothing and position 0 is used.
        size_t at = text.find(std::string("\n") + c.key + "=");
        at = at == std::string::npos ? 0 : at + 1;
        text.erase(at, text.find('\n', at) - at + 1);
        sandbox::MakeDirs(kPatch);
        sandbox::WriteFile(kPatch + "/VERSION", text);
        sandbox::ClearSyslog();
        PATCH_VERSION_INFO info{};
        int code = 0;
        EXPECT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), -1) << c.key;
        EXPECT_EQ(code, c.code) << c.key;
        if (c.log) EXPECT_TRUE(sandbox::SyslogContains(c.log)) << c.key;
        else EXPECT_EQ(sandbox::SyslogMessages().size(), 0u) << c.key;
    }
}

TEST_F(UpdtAnalysis, PatchVersionFileMustBeARegularReadableFile) {
    PATCH_VERSION_INFO info{};
    int code = 0;
    sandbox::MakeDirs(kPatch);
    EXPECT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), -1);  // missing
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(sandbox::SyslogContains("the file [/tmp/patch/VERSION]"));
    sandbox::WriteFile(kPatch + "/VERSION", "");
    EXPECT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), -1);  // empty
    // A process with root's rights can open a file of mode 0200 anyway, so this refusal has to
    // come from a look at the mode bits.
    WritePatch(kPatch, PatchFiles{});
    ::chmod((kPatch + "/VERSION").c_str(), 0200);
    // Earlier calls left 7 here; the reset shows that this refusal sets the code itself.
    code = 0;
    EXPECT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), -1);  // owner cannot read
    EXPECT_EQ(code, 7);
    sandbox::RemoveAll(kPatch + "/VERSION");
    sandbox::MakeDirs(kPatch + "/VERSION");
    EXPECT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), -1);  // a directory

    PatchFiles p;
    p.build = "0";
    sandbox::RemoveAll(kPatch + "/VERSION");
    WritePatch(kPatch, p);
    EXPECT_EQ(UPDTGetPatchVersion(kPatch.c_str(), &info, &code), -1);
    EXPECT_TRUE(sandbox::SyslogContains("bad buildnumber or version of patch in [/tmp/patch/VERSION]: 0, 6, 3"));
}

// ---- the version rules ----

SYS_VERSION_INFO Sys(int major, int minor, int build, const char *product = "6.2") {
    SYS_VERSION_INFO s{};
    s.major = major;
    s.minor = minor;
    // This is the same rule as in the record reader, so Sys(4, 99, 3000) gives 499 and still
    // counts as a 4.x system.
    s.majorMinor = major * 100 + minor % 100;
    s.buildnumber = build;
    // The phase appears in the update log when the product version is empty, as
    // VersionRuleLogLines shows.
    s.buildphase = 3;
    std::snprintf(s.szProductVersion, sizeof(s.szProductVersion), "%s", product);
    return s;
}

// The minor version is fixed at 3, so rows differ only in the patch's major version and build.
PATCH_VERSION_INFO Patch(int major, int build) {
    PATCH_VERSION_INFO p{};
    p.major = major;
    p.minor = 3;
    p.majorMinor = major * 100 + 3;
    p.buildnumber = build;
    std::snprintf(p.szProductVersion, sizeof(p.szProductVersion), "6.3");
    return p;
}

TEST_F(UpdtAnalysis, VersionRuleTable) {
    // The rows walk an old system up in stages: 2.0 is sent to 2.1, 2.1 and 4.2 to 4.3, 4.3 and
    // 4.99 to 5.0, 5.x below build 5565 to 5.2-5565, and 6.0 below build 7321 to 6.0-7321. Major
    // version 1 on either side gives 13.
    struct Case {
        SYS_VERSION_INFO sys;
        PATCH_VERSION_INFO patch;
        // A network install skips the stages: build 7320 passes with network 1, but not with
        // onDisk 1 alone. Either flag allows the same build, 7321 against 7321, which is otherwise
        // refused with 10. An older patch, 7321 on 7322, is refused even with both flags set.
        int network, onDisk;
        int code;           // 0 accepted
        const char *extra;  // "extramsg" written, or nullptr
    } cases[] = {
        {Sys(1, 9, 7400), Patch(6, 7500), 0, 0, 13, nullptr},
        {Sys(6, 2, 7400), Patch(1, 7500), 1, 0, 13, nullptr},
        {Sys(2, 0, 7400), Patch(2, 7500), 0, 0, 0, nullptr},
        {Sys(2, 0, 1000), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 2.1 first."},
        {Sys(2, 1, 1000), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 4.3 first."},
        {Sys(4, 2, 3000), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 4.3 first."},
        {Sys(4, 3, 3000), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 5.0 first."},
        {Sys(4, 99, 3000), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 5.0 first."},
        {Sys(5, 2, 5500), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 5.2-5565 first."},
        {Sys(5, 0, 5564), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 5.2-5565 first."},
        {Sys(5, 2, 5565), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 6.0-7321 first."},
        {Sys(6, 0, 7300), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 6.0-7321 first."},
        {Sys(6, 0, 7320), Patch(6, 7500), 0, 0, 20, "Please upgrade to NXM 6.0-7321 first."},
        {Sys(6, 0, 7320), Patch(6, 7500), 1, 0, 0, nullptr},  // not in a network install
        {Sys(6, 0, 7320), Patch(6, 7500), 0, 1, 20, "Please upgrade to NXM 6.0-7321 first."},
        {Sys(6, 0, 7321), Patch(6, 7321), 0, 0, 10, nullptr},
        {Sys(6, 0, 7321), Patch(6, 7321), 1, 0, 0, nullptr},
        {Sys(6, 0, 7321), Patch(6, 7321), 0, 1, 0, nullptr},
        {Sys(6, 0, 7321), Patch(6, 7322), 0, 0, 0, nullptr},
        {Sys(6, 0, 7322), Patch(6, 7321), 1, 1, 10, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        sandbox::RemoveAll("/tmp/update.message");
        // The value -5 is no code of the analysis, so finding it afterwards proves that an
        // accepted patch leaves the code alone.
        int code = -5;
        int r = UPDTCheckVersion(&c.sys, &c.patch, c.network, c.onDisk, &code);
        EXPECT_EQ(r, c.code == 0 ? 0 : -1) << "row " << i;
        EXPECT_EQ(code, c.code == 0 ? -5 : c.code) << "row " << i;
        EXPECT_EQ(ExtraMessage(), c.extra ? c.extra : "<none>") << "row " << i;
    }
}

TEST_F(UpdtAnalysis, VersionRuleLogLines) {
    auto s = Sys(6, 2, 7321);
    auto p = Patch(6, 7400);
    int code = 0;
    ASSERT_EQ(UPDTCheckVersion(&s, &p, 0, 0, &code), 0);
    EXPECT_TRUE(sandbox::SyslogContains("orgBuildNumber = 7321, newBuildNumber=7400"));
    EXPECT_TRUE(UpdateLogHas("Upgrade from version 6.2.7321 to version 6.3.7400"));
    // Without a product version the log line is put together from major, minor, phase and build,
    // which gives 6.2.3.7321.
    s = Sys(6, 2, 7321, "");
    ASSERT_EQ(UPDTCheckVersion(&s, &p, 0, 0, &code), 0);
    EXPECT_TRUE(UpdateLogHas("Upgrade from version 6.2.3.7321 to version 6.3.7400"));
    s = Sys(6, 0, 7300);
    EXPECT_EQ(UPDTCheckVersion(&s, &p, 0, 0, &code), -1);
    // 600 is the combined number of version 6.0, not the version as text.
    EXPECT_TRUE(sandbox::SyslogContains("orgNXMVersion=600"));
    s = Sys(1, 0, 7400);
    EXPECT_EQ(UPDTCheckVersion(&s, &p, 0, 0, &code), -1);
    EXPECT_TRUE(sandbox::SyslogContains("orgMajorVersion=1, patch version: 6"));
}

// ---- the analysis ----

class UpdtAnalyzeRun : public UpdtAnalysis {
protected:
    void SetUp() override {
        // The base setup comes first because it sets the patch directory. What follows is a
        // combination the analysis accepts, a RAID model with an empty /dev/md0, so each test has
        // to break just the rule it is about.
        UpdtAnalysis::SetUp();
        WriteSystem("", SysFiles{});
        WritePatch(kPatch, PatchFiles{});
        MakeMd0();
    }
    int Analyze(int network = 0) {
        PATCH_VERSION_INFO info{};
        return UPDTAnalyze(network, &info);
    }
};

TEST_F(UpdtAnalyzeRun, AcceptsANewerPatchOfTheSameModel) {
    PATCH_VERSION_INFO info{};
    EXPECT_EQ(UPDTAnalyze(0, &info), 0);
    EXPECT_EQ(info.buildnumber, 7400);
    EXPECT_TRUE(UpdateLogHas("Upgrade from version 6.2.7321 to version 6.3.7400"));
    EXPECT_EQ(ExtraMessage(), "<none>");
}

TEST_F(UpdtAnalyzeRun, SystemPartitionOnBothSidesOfItsSize) {
    PatchFiles p;
    // The analysis wants 10240 KB on top of the extract size. 55296 + 10240 = 65536 just fits, and
    // one KB more needs 65537. The limit is the size of the whole partition, not its free space,
    // which ext2's own structures would make smaller. The package, index and image sizes of the
    // patch do not enter this sum.
    p.extract = std::to_string(65536 - 10240);
    WritePatch(kPatch, p);
    EXPECT_EQ(Analyze(), 0);
    p.extract = std::to_string(65536 - 10240 + 1);
    WritePatch(kPatch, p);
    EXPECT_EQ(Analyze(), 16);
    EXPECT_EQ(ExtraMessage(),
              "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory "
              "default.");
    EXPECT_TRUE(sandbox::SyslogContains("System Partition is not sufficient. (65536 < 65537)"));
}

TEST_F(UpdtAnalyzeRun, ModelIdentityMustMatch) {
    PatchFiles p;
    p.unique = "qvel_arm_model";
    WritePatch(kPatch, p);
    // The default patch is newer and fits the partition, so only the model is left to refuse it.
    EXPECT_EQ(Analyze(), 12);
    EXPECT_TRUE(sandbox::SyslogContains("Org Unique = [qvel_x86_model], New Unique=[qvel_arm_model]"));
}

TEST_F(UpdtAnalyzeRun, RulesRunInOrder) {
    // Most steps leave two faults in place at once, and the code tells which rule ran first.
    // Together they give the order: patch record, partition size, system record, version, model. A
    // reordered analysis would return the other fault's code.
    PatchFiles big;
    big.extract = "999999";
    WritePatch(kPatch, big);
    sandbox::RemoveAll("/etc.defaults/VERSION");
    EXPECT_EQ(Analyze(), 16);  // the partition check comes before the system record
    WritePatch(kPatch, PatchFiles{});
    EXPECT_EQ(Analyze(), 6);
    sandbox::RemoveAll(kPatch + "/VERSION");
    EXPECT_EQ(Analyze(), 7);  // the patch first of all
    PatchFiles older;
    // Build 7000 alone would give 10 and the foreign model alone 12.
    older.build = "7000";
    older.unique = "other";
    WritePatch(kPatch, older);
    WriteSystem("", SysFiles{});
    EXPECT_EQ(Analyze(), 10);  // the version rule before the identity
}

TEST_F(UpdtAnalyzeRun, RaidPartitionThatCannotBeOpened) {
    ::unlink("/dev/md0");
    // A partition that cannot be opened shares code 16 with one that is too small; the log line
    // tells them apart.
    EXPECT_EQ(Analyze(), 16);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to open [/dev/md0]"));
}

// A non-RAID model reads its partitions through sfdisk: partition 1 holds the
// system, partition 3 the data.
TEST_F(UpdtAnalyzeRun, OldDiskLayoutGrowsTo361431KB) {
    SysFiles s;
    s.raid = false;
    WriteSystem("", s);
    // The two answers serve the two calls in order, partition 1 first and partition 3 second, as
    // the recorded arguments confirm below.
    sandbox::InstallFake("/sbin/sfdisk", {sandbox::FakeAnswer(0, "/dev/sda1 2048 532129 530082 83\n"),
                                          sandbox::FakeAnswer(0, "/dev/sda3 1333332 9000000 7666669 83\n")});
    PatchFiles p;
    // Partition 1 has 530082 sectors of 512 bytes, or 265041 KB. A patch that needs 351191 + 10240
    // = 361431 KB passes only because the partition counts with the size it can grow to.
    p.extract = std::to_string(361431 - 10240);
    WritePatch(kPatch, p);
    EXPECT_EQ(Analyze(), 0);
    auto calls = sandbox::FakeCalls("/sbin/sfdisk");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args(), (std::vector<std::string>{"-l", "-uS", "-N1", "/dev/sda"}));
    EXPECT_EQ(calls[1].Args(), (std::vector<std::string>{"-l", "-uS", "-N3", "/dev/sda"}));

    p.extract = std::to_string(361431 - 10240 + 1);
    WritePatch(kPatch, p);
    // The first analysis has already made its two calls, so the fake is set up again with both
    // answers for the second one.
    sandbox::InstallFake("/sbin/sfdisk", {sandbox::FakeAnswer(0, "/dev/sda1 2048 532129 530082 83\n"),
                                          sandbox::FakeAnswer(0, "/dev/sda3 1333332 9000000 7666669 83\n")});
    EXPECT_EQ(Analyze(), 16);
}

TEST_F(UpdtAnalyzeRun, DataPartitionTooEarlyKeepsHalfTheSectors) {
    SysFiles s;
    s.raid = false;
    WriteSystem("", s);
    // The data partition starts one sector earlier than the 1333332 of the test above, and that
    // sector is enough to rule out growing.
    sandbox::InstallFake("/sbin/sfdisk", {sandbox::FakeAnswer(0, "/dev/sda1 2048 532129 530082 83\n"),
                                          sandbox::FakeAnswer(0, "/dev/sda3 1333331 9000000 7666670 83\n")});
    PatchFiles p;
    // Half of the 530082 sectors is 265041 KB, and this patch needs 254802 + 10240 = 265042, one
    // KB too many.
    p.extract = std::to_string(265041 - 10240 + 1);
    WritePatch(kPatch, p);
    EXPECT_EQ(Analyze(), 16);
    EXPECT_TRUE(sandbox::SyslogContains("System Partition is not resizeable. (1333331)"));
    EXPECT_TRUE(sandbox::SyslogContains("System Partition is not sufficient. (265041 < 265042)"));
}

// ---- network install: the system on the disks, the package space ----

class UpdtNetworkInstall : public UpdtAnalyzeRun {
protected:
    void SetUp() override {
        // This calls the setup of UpdtAnalysis and passes over that of UpdtAnalyzeRun, which would
        // already create /dev/md0. Each test here makes its own disk, with or without a system.
        UpdtAnalysis::SetUp();
        SysFiles installer;
        installer.build = "7000";  // packages need room on systems of 7277 and below
        WriteSystem("", installer);
        WritePatch(kPatch, PatchFiles{});
    }
    // Runs after every test of this class, so accepted and refused installs alike must leave
    // /tmpRoot unmounted.
    void TearDown() override { EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot")); }
};

TEST_F(UpdtNetworkInstall, DiskSystemDecides) {
    SysFiles disk;
    disk.build = "7400";
    MakeMd0(&disk);
    EXPECT_EQ(Analyze(1), 0);  // the same build is accepted in a network install
    disk.build = "7401";
    // The old node goes first, so the second MakeMd0 puts a new disk with its own record behind
    // the same name.
    sandbox::RemoveAll("/dev/md0");
    MakeMd0(&disk);
    EXPECT_EQ(Analyze(1), 10);
}

TEST_F(UpdtNetworkInstall, DiskWithoutSystemAcceptsAnyPatch) {
    // The disk has a file system but no version record, so there is no build to compare the patch
    // with.
    MakeMd0();
    EXPECT_EQ(Analyze(1), 0);
}

TEST_F(UpdtNetworkInstall, UnmountableDiskIsFive) {
    sandbox::MakeDirs("/run/sandbox/volumes");
    // The image has the usual 65536 KB, so the size check passes, but it is all zeros and holds no
    // file system. The first thing to fail is the mount, which gives 5.
    sandbox::RunShell("truncate -s 64M /run/sandbox/volumes/zero.img");
    sandbox::AttachLoop("/run/sandbox/volumes/zero.img", "/dev/md0");
    EXPECT_EQ(Analyze(1), 5);
    EXPECT_TRUE(sandbox::SyslogContains("fail to mount root partition at /tmpRoot"));
}

TEST_F(UpdtNetworkInstall, PackageSpaceOnInternalVolumes) {
    MakeMd0();
    PatchFiles p;
    p.packages = "512000";  // needs twice: 1024000 KB
    WritePatch(kPatch, p);
    sandbox::MakeDirs("/volume1");
    // The size option sets the free space exactly: 1024000 KB against a need of 2 * 512000 =
    // 1024000 KB, and equality is refused. The message names one MB more than the need, 1024000 /
    // 1024 + 1 = 1001.
    sandbox::Mount("tmpfs", "/volume1", "tmpfs", 0, "size=1024000k");
    EXPECT_EQ(Analyze(1), 16);  // free space must exceed the need
    EXPECT_EQ(ExtraMessage(),
              "Insufficient capacity for update. Please make sure the volume has at least 1001.00 MB available.");
    EXPECT_TRUE(sandbox::SyslogContains("[CheckPackageSize] Find [1] internal volume, external volume count= [0]"));
    EXPECT_TRUE(sandbox::SyslogContains("CheckPackageSize, err=-1"));

    // 2 * 511999 = 1023998 KB, which is below the 1024000 KB that are free.
    p.packages = "511999";
    WritePatch(kPatch, p);
    sandbox::ClearSyslog();
    EXPECT_EQ(Analyze(1), 0);
    EXPECT_TRUE(sandbox::SyslogContains("CheckPackageSize, err=0"));
}

TEST_F(UpdtNetworkInstall, PackageSpaceTable) {
    MakeMd0();
    PatchFiles p;
    // The need is 2 * 600000 = 1200000 KB. A volume of 1300m has 1331200 KB and suffices, one of
    // 1m does not.
    p.packages = "600000";
    WritePatch(kPatch, p);
    struct Volume {
        const char *dir;
        const char *size;
        unsigned long flags;
    };
    struct Case {
        std::vector<Volume> volumes;
        // Code 16 needs at least one writable internal volume and none with enough room. External
        // volumes neither cause a refusal nor prevent one, as the second and third rows show.
        int code;
    } cases[] = {
        {{}, 0},                                                    // no volume at all
        {{{"/volumeUSB1/usbshare1", "1m", 0}}, 0},                  // only external ones
        {{{"/volumeUSB1/usbshare1", "1m", 0}, {"/volume2", "1m", 0}}, 16},
        {{{"/volume1", "1m", 0}, {"/volume2", "1300m", 0}}, 0},     // one internal volume is enough
        {{{"/volume1", "1m", MS_RDONLY}}, 0},                       // read-only mounts do not count
        {{{"/volumes", "1m", 0}}, 0},                               // not a volume path
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> mounted;
        for (const auto &v : cases[i].volumes) {
            sandbox::MakeDirs(v.dir);
            sandbox::Mount("tmpfs", v.dir, "tmpfs", v.flags, std::string("size=") + v.size);
            mounted.push_back(v.dir);
        }
        EXPECT_EQ(Analyze(1), cases[i].code) << "row " << i;
        // Each row has to see its own volumes only, so they are unmounted before the next one, the
        // last mounted first.
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) sandbox::Unmount(*it);
    }
}

// ---- the disks' system partition at /tmpRoot ----

TEST_F(UpdtAnalysis, MountRootPartition) {
    MakeMd0();
    EXPECT_EQ(UPDTMountRootPartition("/dev/md0"), 0);
    EXPECT_TRUE(sandbox::IsMountPoint("/tmpRoot"));
    // A second call succeeds without stacking another mount, which is why the single UPDTUnmount
    // below is enough to free /tmpRoot.
    EXPECT_EQ(UPDTMountRootPartition("/dev/md0"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("already mounted. dev=/dev/md0, path=/tmpRoot"));
    UPDTUnmount("/tmpRoot");
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));

    EXPECT_NE(UPDTMountRootPartition("/dev/nothing"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("mount root partition failed. devPath=/dev/nothing, path=/tmpRoot"));
    // The mount fails in any case, as no device has this name. The missing /tmp/pwned shows that
    // the path was taken as one argument and the part after the semicolon was not run as a
    // command.
    EXPECT_NE(UPDTMountRootPartition("/dev/md0; touch /tmp/pwned"), 0);
    EXPECT_FALSE(sandbox::Exists("/tmp/pwned"));
}

TEST_F(UpdtAnalysis, MountRootPartitionWithoutItsDirectory) {
    // A plain file in the place of the directory makes its creation fail. No /dev/md0 is set up
    // here, and the log line shows that the call stopped at the directory, before the device
    // mattered.
    sandbox::WriteFile("/tmpRoot", "not a directory");
    EXPECT_NE(UPDTMountRootPartition("/dev/md0"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("fail to make directory :/tmpRoot"));
}
}  // namespace

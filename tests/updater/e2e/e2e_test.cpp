// Whole upgrades, as a server sees them: the patch's own updater started from
// the patch directory on a sample server in the appliance sandbox, from the
// first progress record to the exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "enclosure_unit.hpp"
#include "sample_system.hpp"
#include "support/sandbox.hpp"
#include "support/sysfs_tree.hpp"

namespace {
using sample::Files;
using sample::Record;
using Texts = std::vector<std::string>;

const char kSuccess[] = "Congratulations!! The update has been completed!! Do configupdate when next bootup.";
const Texts kSuccessLog = {"Start of the update...", "Upgrade from version 6.2.7321 to version 6.3.7400", kSuccess};

// The records of a run without the values written while xz runs, between
// the copy phase's C:0 and the staging's C:70: how many there are depends on
// how fast xz is (a first poll may see the empty output, a last one all of
// it), so they are only checked to grow within 0 to 70.
std::vector<Record> Fixed(const std::vector<Record> &records) {
    auto first = std::find(records.begin(), records.end(), Record{'C', 0});
    auto last = std::find(records.rbegin(), records.rend(), Record{'C', 70});
    if (first == records.end() || last == records.rend()) return records;
    auto end = last.base() - 1;  // the staging's own C:70
    std::vector<Record> fixed(records.begin(), first + 1);
    int previous = 0;
    for (auto it = first + 1; it < end; ++it) {
        EXPECT_EQ(it->stage, 'C');
        EXPECT_GE(it->value, previous) << "xz progress went back";
        EXPECT_LE(it->value, 70);
        previous = it->value;
    }
    fixed.insert(fixed.end(), std::max(end, first + 1), records.end());
    return fixed;
}

// The xz poll writes what the file shows while xz runs: its first look may
// find the output still empty (C:0 right after the copy phase's C:0, most
// often under load), its last one complete (C:70 before the staging's C:70).
TEST(UpdtEndToEndRecords, ValuesOfTheXzPollAreSetAside) {
    auto parse = [](const std::string &text) {
        std::vector<Record> records;
        std::istringstream in(text);
        for (std::string word; in >> word;) records.push_back(Record{word[0], std::stoi(word.substr(2))});
        return records;
    };
    struct Row {
        const char *written, *fixed;
    } rows[] = {
        {"P:100 C:0 C:70 C:100 R:0 R:0", "P:100 C:0 C:70 C:100 R:0 R:0"},
        {"P:100 C:0 C:0 C:70 C:100 R:0 R:0", "P:100 C:0 C:70 C:100 R:0 R:0"},
        {"P:100 C:0 C:0 C:0 C:35 C:70 C:70 C:100 R:0 R:0", "P:100 C:0 C:70 C:100 R:0 R:0"},
        {"C:0 C:0 C:70 C:100 R:0 R:0", "C:0 C:70 C:100 R:0 R:0"},
        {"P:100 C:0 C:-26", "P:100 C:0 C:-26"},
    };
    for (const Row &r : rows) EXPECT_EQ(sample::ToString(Fixed(parse(r.written))), r.fixed) << r.written;
}

const std::string kFlash = "A:10 P:0 P:10 P:30 P:40 P:60 P:70 P:80 P:100";
const std::string kCopy = "C:0 C:70 C:100";

class UpdtEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox::Inside()); }

    void Build(const sample::ServerSpec &server = {}, sample::PatchSpec patch = {}) {
        serverSpec_ = server;
        if (patch.updater.empty()) patch.updater = UPDATER_BIN;
        server_ = sample::MakeServer(server);
        patch_ = sample::MakePatch(server, patch);
        sandbox::ClearSyslog();
    }
    sample::RunResult Run(const std::vector<std::string> &args, bool watch = true) {
        auto r = sample::RunUpdater(patch_.program, args, watch);
        if (r.status != expectStatus_) {
            for (auto &line : sandbox::SyslogMessages()) std::printf("syslog: %s\n", line.c_str());
            std::printf("progress: %s\nstderr: %s\n", sample::ToString(r.progress).c_str(), r.err.c_str());
        }
        return r;
    }
    std::string V(const std::string &name) const { return serverSpec_.volume + "/" + name; }
    std::string P(const std::string &name) const { return patch_.dir + "/" + name; }

    // The patch's enclosure firmware of a VB4854sas unit (its VPD tool, the
    // firmware and the configuration image) and the server's folders that
    // the enclosure stage writes to.
    void PutEnclosureFirmware(const std::string &vpdTool, const std::string &firmware,
                              const std::string &config) const {
        sandbox::MakeDirs("/usr/qvel/sbin");
        sandbox::MakeDirs("/usr/qvel/etc");
        sandbox::MakeDirs(P("qvel_sas_exp_fw/VB4854sas"));
        sandbox::WriteFile(P("qvel_sas_exp_fw/sg_vpd"), vpdTool, 0755);
        sandbox::WriteFile(P("qvel_sas_exp_fw/VB4854sas/sas3xfw.fw"), firmware);
        sandbox::WriteFile(P("qvel_sas_exp_fw/VB4854sas/unit.bin"), config);
    }

    // The second boot partition as a good install leaves it.
    Files NewBoot2() const {
        Files set;
        for (auto &name : sample::kBootNames) set[name] = patch_.files.at(name);
        std::string manifest;
        for (auto &name : sample::kBootNames) manifest += sample::LinesNaming(patch_.manifest, name);
        set["checksum.qvel"] = manifest;
        return set;
    }
    // What a rollback must give back: the old set, less the stray archive
    // that the flash stage removes before anything else.
    Files OldBoot2() const {
        Files set = server_.boot2;
        set.erase("i211Tools.tgz");
        return set;
    }
    void ExpectBootPartitionsUpgraded() const {
        EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), NewBoot2());
        Files boot1 = sandbox::BootFiles(sandbox::kBoot1);
        EXPECT_EQ(boot1[sample::kLoader], patch_.files.at("QvelBootLoader.efi"));
        EXPECT_EQ(boot1["EFI/boot/checksum.qvel"], sample::LinesNaming(patch_.manifest, "QvelBootLoader.efi"));
        EXPECT_EQ(boot1["GRUB_VER"], patch_.files.at("GRUB_VER"));
    }
    void ExpectStaged(bool decompressed) const {
        if (decompressed) {
            EXPECT_EQ(sandbox::ReadFileIfExists(V("QvelUpgrade.tar")).value_or("<none>") == patch_.tar, true);
            EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar.gz")));
            EXPECT_TRUE(sandbox::Exists(P("hda1.tgz")));
        } else {
            EXPECT_EQ(sandbox::ReadFileIfExists(V("QvelUpgrade.tar.gz")).value_or("<none>") ==
                          patch_.files.at("hda1.tgz"),
                      true);
            EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar")));
            EXPECT_FALSE(sandbox::Exists(P("hda1.tgz")));
        }
        EXPECT_TRUE(sample::Verifies(serverSpec_.volume)) << "the staged archive's manifest";
        EXPECT_EQ(sample::Tree(V("QvelUpgradePackages")),
                  (Files{{"base.spk", patch_.files.at("packages/base.spk")},
                         {"media.spk", patch_.files.at("packages/media.spk")}}));
        EXPECT_EQ(sandbox::ReadFileIfExists(V("QvelUpgradeIndexdb.txz")), patch_.files.at("indexdb.txz"));
        EXPECT_EQ(sandbox::ReadFileIfExists(V("QvelUpgradeQvelhdpackImg.txz")), patch_.files.at("qvelhdpack_img.txz"));
        EXPECT_TRUE(sandbox::Exists(V("sas_fw_upgrade_tool/run")));
    }
    void ExpectNothingStaged() const {
        for (const char *name : {"QvelUpgrade.tar", "QvelUpgrade.tar.gz", "QvelUpgradePackages",
                                 "QvelUpgradeIndexdb.txz", "QvelUpgradeQvelhdpackImg.txz", "sas_fw_upgrade_tool"})
            EXPECT_FALSE(sandbox::Exists(V(name))) << name;
        EXPECT_EQ(sandbox::ReadFileIfExists(P("hda1.tgz")), patch_.files.at("hda1.tgz"));
    }
    // The recovery copy holds the patch's boot files and verifies through
    // the updater's own check (-a).
    void ExpectRecoveryCopy() {
        Files copy = sample::RecoveryCopy();
        for (const char *name : {"zImage", "rd.gz", "VERSION", "updater", "grub_cksum.qvel", "sas_fw_upgrade_tool/run"})
            EXPECT_EQ(copy.count(name) && copy[name] == patch_.files.at(name), true) << name;
        for (const char *name : {"hda1.tgz", "indexdb.txz", "qvelhdpack_img.txz", "packages/base.spk"})
            EXPECT_EQ(copy.count(name), 0u) << name;
        sandbox::MakeDirs("/run/check-root");
        sandbox::Mount("/dev/md0", "/run/check-root", "ext4");
        expectStatus_ = 0;
        EXPECT_EQ(sample::RunUpdater(patch_.program, {"-a", "/run/check-root"}, false).status, 0);
        sandbox::Unmount("/run/check-root");
    }
    void ExpectRolledBack(int code, char stage, const sample::RunResult &r) const {
        EXPECT_EQ(r.status, code);
        ASSERT_FALSE(r.progress.empty());
        EXPECT_EQ(r.progress.back(), (Record{stage, -code}));
        EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), OldBoot2()) << "the old boot set, byte for byte";
        ExpectNothingStaged();
        EXPECT_FALSE(sandbox::Exists(V("qvelb@ckup")));
        Texts log = sample::UpdateLogTexts();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "Failed to accomplish the update! (errno = " + std::to_string(code) + ")");
    }

    sample::ServerSpec serverSpec_;
    sample::Server server_;
    sample::Patch patch_;
    int expectStatus_ = 0;
};

TEST_F(UpdtEndToEnd, OrdinaryRoad) {
    Build();
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
    EXPECT_EQ(sample::UpdateLogTexts(), kSuccessLog);
    ExpectBootPartitionsUpgraded();
    ExpectStaged(true);
    EXPECT_FALSE(sandbox::Exists(V("qvelb@ckup")));
    ExpectRecoveryCopy();
    EXPECT_TRUE(sandbox::SyslogContains("Start of the updater..."));
}

TEST_F(UpdtEndToEnd, OrdinaryRoadWithTheStaticUpdater) {
    const std::string binary = STATIC_UPDATER_BIN;
    struct stat st {};
    if (binary.empty() || stat(binary.c_str(), &st) != 0) GTEST_SKIP() << "no static updater at '" << binary << "'";
    sample::PatchSpec patch;
    patch.updater = binary;
    Build({}, patch);
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
    EXPECT_EQ(sample::UpdateLogTexts(), kSuccessLog);
    ExpectBootPartitionsUpgraded();
    ExpectStaged(true);
    ExpectRecoveryCopy();
}

TEST_F(UpdtEndToEnd, OptionSFinishesWithS) {
    Build();
    auto r = Run({"-s", "-v", "/volume1"}, false);
    EXPECT_EQ(r.status, 0);
    // The plain progress file: the last record over the tail of a longer one.
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "S:0:        ");
    ExpectBootPartitionsUpgraded();
    ExpectStaged(true);
}

TEST_F(UpdtEndToEnd, SmallUpdateInstallsOnceAndStagesNothing) {
    Build();
    auto r = Run({"-r", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " C:0 C:100 R:0 R:0");
    Files boot2 = NewBoot2();
    boot2["checksum.qvel"] = server_.boot2.at("checksum.qvel");  // a small update keeps the manifest
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), boot2);
    for (const char *name : {"QvelUpgrade.tar", "QvelUpgrade.tar.gz", "QvelUpgradePackages", "qvelb@ckup"})
        EXPECT_FALSE(sandbox::Exists(V(name))) << name;
    // The SAS tool is refreshed by a copy; the patch keeps its own.
    EXPECT_TRUE(sandbox::Exists(V("sas_fw_upgrade_tool/run")));
    EXPECT_TRUE(sandbox::Exists(P("sas_fw_upgrade_tool/run")));
    EXPECT_EQ(sample::RecoveryCopy(), server_.recovery);  // no -i: no new copy
    EXPECT_EQ(sample::UpdateLogTexts(), (Texts{"Start of the update...", kSuccess}));
}

TEST_F(UpdtEndToEnd, GroupUpdateSkipsAnalysisBackupCopyAndStaging) {
    Build();
    auto r = Run({"-g", "-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " C:0 C:100 R:0 R:0");
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), NewBoot2());
    for (const char *name : {"QvelUpgrade.tar", "QvelUpgrade.tar.gz", "QvelUpgradePackages", "qvelb@ckup",
                             "sas_fw_upgrade_tool"})
        EXPECT_FALSE(sandbox::Exists(V(name))) << name;
    EXPECT_FALSE(sandbox::SyslogContains("cp -f /tmp/bootmnt/zImage"));  // no backup
    EXPECT_EQ(sample::RecoveryCopy(), server_.recovery);
    EXPECT_EQ(sample::UpdateLogTexts(), (Texts{"Start of the update...", kSuccess}));
}

TEST_F(UpdtEndToEnd, AVolumeShortOfRoomGetsTheArchiveMoved) {
    sample::PatchSpec patch;
    patch.packageKB = 100000000;  // the packages would unpack to 100 GB
    Build({}, patch);
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " " + kCopy + " R:0 R:0");
    ExpectStaged(false);
    EXPECT_TRUE(sandbox::SyslogContains("Move hda1.tgz to QvelUpgrade.tar.gz"));
}

TEST_F(UpdtEndToEnd, OptionXDecompressesWhateverTheEstimate) {
    sample::PatchSpec patch;
    patch.packageKB = 100000000;
    Build({}, patch);
    auto r = Run({"-x", "-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
    ExpectStaged(true);
}

TEST_F(UpdtEndToEnd, NoFlashUpdateLeavesTheBootPartitionsAlone) {
    sample::PatchSpec patch;
    patch.noFlashUpdate = true;
    Build({}, patch);
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kCopy + " R:0 R:0");
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), server_.boot2);
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot1), server_.boot1);
    ExpectStaged(true);
    ExpectRecoveryCopy();
    EXPECT_TRUE(sandbox::SyslogContains("==== Skip flash update ===="));
}

TEST_F(UpdtEndToEnd, AVolumePathWithABlank) {
    sample::ServerSpec server;
    server.volume = "/volume 1";
    Build(server);
    auto r = Run({"-v", "/volume 1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
    ExpectBootPartitionsUpgraded();
    ExpectStaged(true);
    EXPECT_FALSE(sandbox::Exists(V("qvelb@ckup")));
}

// ---- failures that roll back ----

TEST_F(UpdtEndToEnd, StagingOnAFullVolumeRollsBack) {
    // The patch lies on a second volume; the run's volume has room for the
    // backup of the boot images but not for the root archive.
    sample::ServerSpec server;
    server.volumeMiB = 24;
    serverSpec_ = server;
    server_ = sample::MakeServer(server);
    sandbox::MakeLoopVolume(160u << 20, "ext4", "/volume2");
    sample::PatchSpec patch;
    patch.dir = "/volume2/upd@te";
    patch.rootPayloadBytes = 40u << 20;
    patch.updater = UPDATER_BIN;
    patch_ = sample::MakePatch(server, patch);
    sandbox::ClearSyslog();
    expectStatus_ = 26;
    auto r = Run({"-v", "/volume1"});
    ExpectRolledBack(26, 'C', r);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " C:0 C:-26");
    EXPECT_TRUE(sandbox::SyslogContains("Fail to move/extract hda1 and packages!!"));
    EXPECT_TRUE(sandbox::Exists(P("packages/base.spk")));
}

TEST_F(UpdtEndToEnd, RecoveryCopyOnADualControllerModelRollsBack) {
    sample::ServerSpec server;
    server.model.dualHead = true;
    server.systemPartitionFull = true;
    Build(server);
    expectStatus_ = 61;
    auto r = Run({"-v", "/volume1"});
    ExpectRolledBack(61, 'C', r);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " C:0 C:-61");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to backup image"));
}

TEST_F(UpdtEndToEnd, AFailedBiosFlashRollsBack) {
    sample::ServerSpec server;
    server.biosTools = true;
    sample::PatchSpec patch;
    patch.bios = true;
    patch.biosToolExit = 1;
    Build(server, patch);
    expectStatus_ = 21;
    auto r = Run({"-v", "/volume1"});
    ExpectRolledBack(21, 'P', r);
    EXPECT_EQ(sample::ToString(r.progress), "A:10 P:0 P:10 P:30 P:40 P:60 P:70 P:80 P:-21");
    EXPECT_TRUE(sandbox::SyslogContains("fail to upgrade BIOS"));
    EXPECT_EQ(sandbox::FakeCallCount(P("H2OFFT-Lx64")), 1);
}

// ---- volume paths that a shell would split, unquote or run ----
//
// The run's volume names the backup folder, the restore's copies, the
// staging and, through the patch directory on it, the recovery copy: every
// shell line that takes one of these paths must keep it one word. A path
// that leaks shows as a failed copy (the boot set does not come back), a
// shell syntax error or a command of its own (/tmp/x).

enum class Road { kUpgrade, kFlashRollback, kStagingRollback, kRecoveryRollback };

struct OddVolume {
    const char *label;
    const char *volume;
    Road road;
};

void PrintTo(const OddVolume &c, std::ostream *os) { *os << c.label << " on \"" << c.volume << "\""; }

class UpdtOddVolumePath : public UpdtEndToEnd, public ::testing::WithParamInterface<OddVolume> {};

TEST_P(UpdtOddVolumePath, EveryShellLineKeepsThePathOneWord) {
    const OddVolume &c = GetParam();
    sample::ServerSpec server;
    server.volume = c.volume;
    sample::PatchSpec patch;
    patch.updater = UPDATER_BIN;
    switch (c.road) {
    case Road::kUpgrade: break;
    case Road::kFlashRollback:  // a SAS model without an enclosure maximum: 66 after the flash
        server.model.sas = true;
        break;
    case Road::kRecoveryRollback:
        server.model.dualHead = true;
        server.systemPartitionFull = true;
        break;
    case Road::kStagingRollback:
        // Room for the backup but not for the root archive; the patch lies
        // on a second volume whose path is as odd.
        server.volumeMiB = 24;
        patch.dir = std::string(c.volume) + "2/upd@te";
        patch.rootPayloadBytes = 40u << 20;
        break;
    }
    serverSpec_ = server;
    server_ = sample::MakeServer(server);
    if (c.road == Road::kStagingRollback) sandbox::MakeLoopVolume(160u << 20, "ext4", std::string(c.volume) + "2");
    patch_ = sample::MakePatch(server, patch);
    sandbox::ClearSyslog();

    const int codes[] = {0, 66, 26, 61};
    expectStatus_ = codes[static_cast<int>(c.road)];
    auto r = Run({"-v", c.volume});
    switch (c.road) {
    case Road::kUpgrade:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
        ExpectBootPartitionsUpgraded();
        ExpectStaged(true);
        EXPECT_FALSE(sandbox::Exists(V("qvelb@ckup")));
        ExpectRecoveryCopy();
        break;
    case Road::kFlashRollback:
        ExpectRolledBack(66, 'P', r);
        EXPECT_EQ(sample::ToString(r.progress), kFlash + " P:-66");
        break;
    case Road::kStagingRollback:
        ExpectRolledBack(26, 'C', r);
        EXPECT_EQ(sample::ToString(r.progress), kFlash + " C:0 C:-26");
        break;
    case Road::kRecoveryRollback:
        ExpectRolledBack(61, 'C', r);
        EXPECT_EQ(sample::ToString(r.progress), kFlash + " C:0 C:-61");
        break;
    }
    if (c.road != Road::kUpgrade) {
        // Each restored file was copied back from the backup, none failed.
        for (const auto &name : sample::kBootNames)
            EXPECT_TRUE(sandbox::SyslogContains("Copying file [" + V("qvelb@ckup/" + name) + "] as [/tmp/bootmnt/" +
                                                name + "], result[0]"))
                << name;
        EXPECT_FALSE(sandbox::SyslogContains("fail, remove it from qvelboot"));
    }
    EXPECT_FALSE(sandbox::Exists("/tmp/x")) << "a command of the path ran";
    EXPECT_EQ(r.err.find("sh: "), std::string::npos) << r.err;
}

#define ODD_VOLUMES(road, name)                                              \
    OddVolume{name " with a blank", "/volume 1", road},                      \
        OddVolume{name " with a quote", "/v'x", road},                       \
        OddVolume{name " with a command after ';'", "/v; touch /tmp/x", road}, \
        OddVolume{name " with a command substitution", "/v$(touch /tmp/x)", road}

std::string OddVolumeName(const ::testing::TestParamInfo<OddVolume> &info) {
    static const char *roads[] = {"Upgrade", "FlashRollback", "StagingRollback", "RecoveryRollback"};
    static const char *paths[] = {"Blank", "Quote", "Semicolon", "Substitution"};
    return std::string(roads[static_cast<int>(info.param.road)]) + paths[info.index % 4];
}

INSTANTIATE_TEST_SUITE_P(Roads, UpdtOddVolumePath,
                         ::testing::Values(ODD_VOLUMES(Road::kUpgrade, "upgrade"),
                                           ODD_VOLUMES(Road::kFlashRollback, "flash rollback"),
                                           ODD_VOLUMES(Road::kStagingRollback, "staging rollback"),
                                           ODD_VOLUMES(Road::kRecoveryRollback, "recovery rollback")),
                         OddVolumeName);
#undef ODD_VOLUMES

// SAS models with one expansion enclosure in a fake SAS transport tree: its
// expander runs the version the spec table requires, or an older one.
class UpdtEndToEndSas : public UpdtEndToEnd {
protected:
    void BuildSas(const std::string &productRev, bool encMax = true) {
        sample::ServerSpec server;
        server.model.sas = true;
        Build(server);
        if (encMax) sandbox::AppendFile("/etc.defaults/qvelinfo.conf", "sas_enclosure_max=\"4\"\n");
        sandbox::SetKernelEntry("qvel_hw_version", "LN7938\n");
        PutEnclosureFirmware("#!/bin/sh\n", "firmware", std::string(1024, '\0'));
        auto host = tree_.AddHost(0, 0x500605b000000000ULL, "LSI SAS3008");
        sandbox::ExpanderOptions o;
        o.vendor_id = "Quarvell";
        o.product_id = "VB4854sas";
        o.product_rev = productRev;
        o.sas_address = 0x5001b4d000000100ULL;
        tree_.AddExpander(host, {0, 1, 2, 3}, o);
    }
    sandbox::SysfsTree tree_;
};

TEST_F(UpdtEndToEndSas, ASasModelWithoutAnEnclosureMaximumRollsBack) {
    BuildSas("0100", false);
    expectStatus_ = 66;
    auto r = Run({"-v", "/volume1"});
    ExpectRolledBack(66, 'P', r);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " P:-66");
    EXPECT_TRUE(sandbox::SyslogContains("Internal function error when updating enclosure's firmware"));
    EXPECT_FALSE(sandbox::Exists(V("qvel_exp_fw_updated")));
}

TEST_F(UpdtEndToEndSas, AModelWithoutSasSupportSkipsTheStage) {
    BuildSas("0100");
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "unique=\"quarvell_efi_qx880\"\nsupportraid=\"yes\"\n");
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(sandbox::Exists(V("qvel_exp_fw_updated")));
    EXPECT_FALSE(sandbox::Exists("/var/encFWUpdateFailList"));
    EXPECT_FALSE(sandbox::SyslogContains("Failed to get module SN"));
}

// ---- whole upgrades with an expansion enclosure attached ----
//
// The patch carries the updater over the enclosure fake
// (updater_with_enclosure.cpp): an LN7938 with one VB4854sas unit on its
// external port, the unit's expander running the firmware the spec table
// requires (0x209) or an older one. The module serial getter of this system
// always fails, so a unit that needs an update can never be written.

using enclosure_unit::kUnitText;
const char kFailList[] = "/var/encFWUpdateFailList";
const char kDeviceCalls[] = "/run/enclosure-device-calls";

// A configuration image with the placeholders the individual copy replaces:
// the SAS address (two little-endian words, upper first) and the serial.
std::string ConfigImage() {
    std::string image(1100, '\0');
    const unsigned char addr[8] = {0x2f, 0x13, 0x01, 0x50, 0xff, 0x37, 0x10, 0x00};
    image.replace(64, 8, reinterpret_cast<const char *>(addr), 8);
    image.replace(200, 13, "P7N0123765489");
    return image;
}

// Sections of a key/value file: name -> its key=value lines, sorted.
std::map<std::string, Texts> Sections(const std::string &text) {
    std::map<std::string, Texts> sections;
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            EXPECT_EQ(sections.count(current), 0u) << "section twice: " << current;
            sections[current];
        } else if (!line.empty()) {
            sections[current].push_back(line);
        }
    }
    for (auto &[name, lines] : sections) std::sort(lines.begin(), lines.end());
    return sections;
}

class UpdtEndToEndEnclosure : public UpdtEndToEnd {
protected:
    void TearDown() override {
        ::unsetenv("QVEL_TEST_UNIT_FW");
        ::unsetenv("QVEL_TEST_DEVICE_CALLS");
    }
    // A server with the unit at `firmware`; `sas` false: a model without SAS
    // support (and no enclosure maximum), the same unit cabled all the same.
    void BuildUnit(const char *firmware, bool sas = true) {
        sample::ServerSpec server;
        server.model.sas = sas;
        sample::PatchSpec patch;
        patch.updater = ENCLOSURE_UPDATER_BIN;
        Build(server, patch);
        if (sas) sandbox::AppendFile("/etc.defaults/qvelinfo.conf", "sas_enclosure_max=\"4\"\n");
        PutEnclosureFirmware("#!/bin/sh\necho vpd\n", "expander firmware", ConfigImage());
        ::setenv("QVEL_TEST_UNIT_FW", firmware, 1);
        ::setenv("QVEL_TEST_DEVICE_CALLS", kDeviceCalls, 1);
    }
    // What the run asked of the enclosure devices: call -> count.
    static std::map<std::string, int> DeviceCalls() {
        std::map<std::string, int> calls;
        std::istringstream in(sandbox::ReadFile(kDeviceCalls));
        std::string name;
        for (int count; in >> name >> count;) calls[name] = count;
        return calls;
    }
};

TEST_F(UpdtEndToEndEnclosure, AUnitWithCurrentFirmwareLeavesTheTag) {
    BuildUnit(enclosure_unit::kCurrentFirmware);
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
    EXPECT_EQ(sample::UpdateLogTexts(), kSuccessLog);
    ExpectBootPartitionsUpgraded();
    ExpectStaged(true);
    EXPECT_TRUE(sandbox::Exists(V("qvel_exp_fw_updated")));
    EXPECT_TRUE(sandbox::SyslogContains("Create a file tag: " + V("qvel_exp_fw_updated")));
    // The patch's VPD tool was missing on the server: copied there.
    EXPECT_EQ(sandbox::ReadFileIfExists("/usr/qvel/sbin/sg_vpd"), "#!/bin/sh\necho vpd\n");
    EXPECT_FALSE(sandbox::Exists(kFailList));
    EXPECT_FALSE(sandbox::Exists("/usr/qvel/etc/encFWUpdateRecord"));
    EXPECT_FALSE(sandbox::SyslogContains("List of update failed expansions is found"));
    EXPECT_FALSE(sandbox::SyslogContains("Updating FW of"));
    auto calls = DeviceCalls();
    EXPECT_EQ(calls["write_buffer"], 0);
    EXPECT_EQ(calls["send_diag"], 0);
    EXPECT_GT(calls["smp_send"], 0) << "the unit was found through its phys";
    ExpectRecoveryCopy();
}

TEST_F(UpdtEndToEndEnclosure, AUnitThatNeedsAnUpdateFailsTheRunAndRollsBack) {
    BuildUnit("0100");
    expectStatus_ = 66;
    auto r = Run({"-v", "/volume1"});
    ExpectRolledBack(66, 'P', r);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " P:-66");
    EXPECT_FALSE(sandbox::Exists(V("qvel_exp_fw_updated")));
    EXPECT_FALSE(sandbox::SyslogContains("Create a file tag"));

    // The unit's section, as the position in the chain behind the pseudo
    // enclosure of the host adapters (1) and the state FAILING (2).
    auto failed = Sections(sandbox::ReadFileIfExists(kFailList).value_or(""));
    EXPECT_EQ(failed, (std::map<std::string, Texts>{
                          {kUnitText, {"encID=1", "fwTarVer=209", "modelName=VB4854sas", "recordState=2"}}}));

    // No serial, so no image: asked for the serial ten times, never written,
    // the attempt not counted, the patched copy left in the run-time folder.
    EXPECT_EQ(sandbox::SyslogCount("Failed to get module SN of 500000000000a000"), 1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to prepare individual config binary of 500000000000a000"));
    EXPECT_TRUE(sandbox::SyslogContains("List of update failed expansions is found"));
    EXPECT_FALSE(sandbox::SyslogContains("Internal function error when updating enclosure's firmware"));
    EXPECT_FALSE(sandbox::SyslogContains("Updating FW of"));
    EXPECT_FALSE(sandbox::Exists("/usr/qvel/etc/encFWUpdateRecord"));
    EXPECT_TRUE(sandbox::Exists(std::string("/run/qvelsas/") + kUnitText + "_unit.bin"));
    auto calls = DeviceCalls();
    EXPECT_EQ(calls["write_buffer"], 0);
    EXPECT_EQ(calls["send_diag"], 0);

    // Nothing removes the section: the next run fails the same way and
    // rewrites it in place.
    auto again = Run({"-v", "/volume1"});
    EXPECT_EQ(again.status, 66);
    EXPECT_EQ(Sections(sandbox::ReadFileIfExists(kFailList).value_or("")), failed);
}

TEST_F(UpdtEndToEndEnclosure, AFailedCopyOfTheVpdToolFailsTheRun) {
    BuildUnit(enclosure_unit::kCurrentFirmware);
    sandbox::RemoveAll(P("qvel_sas_exp_fw/sg_vpd"));
    expectStatus_ = 66;
    auto r = Run({"-v", "/volume1"});
    ExpectRolledBack(66, 'P', r);
    EXPECT_EQ(sample::ToString(r.progress), kFlash + " P:-66");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to copy " + P("qvel_sas_exp_fw/sg_vpd") + " to /usr/qvel/sbin/sg_vpd"));
    EXPECT_EQ(DeviceCalls()["smp_send"], 0) << "no enclosure is looked at";
    EXPECT_FALSE(sandbox::Exists(V("qvel_exp_fw_updated")));
}

TEST_F(UpdtEndToEndEnclosure, AModelWithoutSasSupportSkipsTheStage) {
    BuildUnit("0100", false);
    auto r = Run({"-v", "/volume1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sample::ToString(Fixed(r.progress)), kFlash + " " + kCopy + " R:0 R:0");
    EXPECT_EQ(sample::UpdateLogTexts(), kSuccessLog);
    ExpectStaged(true);
    EXPECT_FALSE(sandbox::Exists(V("qvel_exp_fw_updated")));
    EXPECT_FALSE(sandbox::Exists(kFailList));
    EXPECT_FALSE(sandbox::Exists("/usr/qvel/sbin/sg_vpd"));
    EXPECT_FALSE(sandbox::Exists("/run/qvelsas"));
    EXPECT_EQ(sandbox::SyslogCount("updater_enclosure_stage.cpp:"), 0);
    for (auto &[call, count] : DeviceCalls()) EXPECT_EQ(count, 0) << call;
}
}  // namespace

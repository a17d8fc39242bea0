// UPDTStageSystemArchive and UPDTRemoveStagedFiles on real volumes in the
// sandbox, with the real xz and the cksum stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvel/cksum.h"
#include "staging_fixture.hpp"
#include "support/sandbox.hpp"
#include "updater/staging.h"

namespace {
using namespace staging_test;
// The patch folder lies inside the volume, so moving an archive between them stays within one
// filesystem and needs no extra room.
const std::string kVolume = "/volume1";
const std::string kPatch = "/volume1/upd@te";

// Gives each test a fresh tmpfs volume holding a complete patch, and keeps the expected bytes in
// memory, because staging may move the files themselves away.
class UpdtStaging : public ::testing::Test {
protected:
    void SetUp() override {
        // The setup mounts filesystems and overwrites /usr/bin/cksum, so it must stop here outside
        // the sandbox. A fatal failure in SetUp also keeps gtest from running the test body.
        ASSERT_TRUE(sandbox::Inside());
        InstallCksum();
        Prepare(kVolume, kPatch);
    }
    void Prepare(const std::string &volume, const std::string &patch, const std::string &size = "64m") {
        volume_ = volume;
        patch_ = patch;
        // The mount has to come before any patch file is written: the patch lies below the volume,
        // and a later mount would hide it.
        MakeVolume(volume, size);
        SetPatchDir(patch);
        // tar_ holds the uncompressed bytes and archive_ the compressed ones, so a test can tell a
        // decompressed archive from a moved one by content alone.
        tar_ = MakeArchive(patch);
        archive_ = sandbox::ReadFile(patch + "/hda1.tgz");
        MakeParts(patch);
        // Cleared last, so that the log checks of a test see the messages of its own calls and
        // none from the preparation.
        sandbox::ClearSyslog();
    }
    // Sizes whose sum is `need` KB.
    static PATCH_VERSION_INFO Sizes(int64_t need) {
        PATCH_VERSION_INFO info{};
        // Splitting by subtraction keeps odd needs exact: 101 becomes 50 and 51. Using two
        // different fields also shows that the need is a sum and not one size.
        info.extractsize = need / 2;
        info.packageextractsize = need - need / 2;
        return info;
    }
    std::string V(const std::string &name) const { return volume_ + "/" + name; }
    std::string P(const std::string &name) const { return patch_ + "/" + name; }
    bool ManifestVerifies() const { return QVELCksumCheckDir(volume_.c_str()) == 0; }
    void ExpectPartsStaged() const {
        EXPECT_EQ(sandbox::ReadFile(V("QvelUpgradePackages/a.spk")), "package a");
        EXPECT_EQ(sandbox::ReadFile(V("QvelUpgradePackages/b.spk")), "package b");
        // A plain mv onto an existing folder would put the source inside it. This path would then
        // exist, so its absence shows that the folder took the new name itself.
        EXPECT_FALSE(sandbox::Exists(V("QvelUpgradePackages/packages")));
        EXPECT_EQ(sandbox::ReadFile(V("QvelUpgradeIndexdb.txz")), "index database");
        EXPECT_EQ(sandbox::ReadFile(V("QvelUpgradeQvelhdpackImg.txz")), "image archive");
        EXPECT_TRUE(sandbox::Exists(V("sas_fw_upgrade_tool/run")));
        for (const char *moved : {"packages", "indexdb.txz", "qvelhdpack_img.txz", "sas_fw_upgrade_tool"})
            EXPECT_FALSE(sandbox::Exists(P(moved))) << moved;
    }

    std::string volume_, patch_, tar_, archive_;
};

TEST_F(UpdtStaging, DecompressesWhenTheVolumeHasExactlyTheRoom) {
    // The limit is need + 10240 <= free, both in KB. With 60000 KB free the need becomes 49760,
    // and the sum meets the free space exactly. The free space is read after the patch is in
    // place, since the patch uses up part of the same volume.
    PATCH_VERSION_INFO info = Sizes(static_cast<int64_t>(FreeKB(kVolume)) - 10240);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Decompress hda1.tgz to QvelUpgrade.tar"));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar")), tar_);
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar.gz")));
    EXPECT_EQ(sandbox::ReadFile(P("hda1.tgz")), archive_);  // a decompressed archive stays
    EXPECT_TRUE(ManifestVerifies());
    EXPECT_TRUE(sandbox::SyslogContains("checksum of /volume1/QvelUpgrade.tar is written"));
    ExpectPartsStaged();
    // Only the start of the progress line is compared; the text after the second colon is left
    // open.
    EXPECT_EQ(Progress().substr(0, 5), "C:70:");
}

TEST_F(UpdtStaging, OneKilobyteLessMovesTheArchive) {
    uint64_t freeKB = FreeKB(kVolume);
    // With 60000 KB free the need is 49761, so the requirement is 60001 KB. The log line shows
    // that total with the 10240 KB included, not the bare need.
    PATCH_VERSION_INFO info = Sizes(static_cast<int64_t>(freeKB) - 10240 + 1);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Require " + std::to_string(freeKB + 1) + " KB > free space " +
                                        std::to_string(freeKB) + " KB"));
    EXPECT_TRUE(sandbox::SyslogContains("Move hda1.tgz to QvelUpgrade.tar.gz"));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar.gz")), archive_);
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar")));
    EXPECT_FALSE(sandbox::Exists(P("hda1.tgz")));
    EXPECT_TRUE(ManifestVerifies());
    ExpectPartsStaged();
}

TEST_F(UpdtStaging, ForceDecompressesWhateverTheRoom) {
    // 2^40 KB is far more than the 64 MB volume holds, so only the force argument can lead to a
    // tar here. The missing "Require " line shows that the lack of room was not reported.
    PATCH_VERSION_INFO info = Sizes(int64_t{1} << 40);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 1), 0);
    EXPECT_FALSE(sandbox::SyslogContains("Require "));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar")), tar_);
    EXPECT_TRUE(ManifestVerifies());
}

TEST_F(UpdtStaging, SizesSummingToZeroAreBadAndMove) {
    PATCH_VERSION_INFO info{};
    // A sum of 0 is logged as bad but is no failure: the call still returns 0 and falls back to
    // moving the archive.
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Bad parameters 0"));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar.gz")), archive_);
}

TEST_F(UpdtStaging, SizesBeyondTheRangeMoveTheArchive) {
    PATCH_VERSION_INFO info{};
    info.extractsize = INT64_MAX;
    info.indexdbextractsize = 1;
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    // The sum stops at INT64_MAX, 9223372036854775807, and adding 10240 gives the printed number.
    // That total no longer fits a signed 64-bit value, so a signed addition would overflow here.
    EXPECT_TRUE(sandbox::SyslogContains("Require 9223372036854786047 KB > free space "));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar.gz")), archive_);
}

TEST_F(UpdtStaging, WithoutArchiveOnlyThePartsMove) {
    // A missing archive is no error. There is nothing to take a checksum of, so no manifest
    // appears, but the other parts must still move and the progress must still reach 70.
    sandbox::RemoveAll(P("hda1.tgz"));
    PATCH_VERSION_INFO info = Sizes(100);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_FALSE(sandbox::Exists(V("checksum.qvel")));
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar")));
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar.gz")));
    ExpectPartsStaged();
    EXPECT_EQ(Progress().substr(0, 5), "C:70:");
}

TEST_F(UpdtStaging, ProgressFollowsTheGrowingTar) {
    // xz stands still after 500 KB of output until the parent has reported it.
    sandbox::InstallFake("/usr/bin/xz", {sandbox::FakeAnswer(0).WithScript(
                                            "head -c 512000 /dev/zero; i=0; "
                                            "until grep -q '^C:35:' /tmp/update.progress 2>/dev/null || "
                                            "[ $i -ge 20000 ]; do i=$((i+1)); done; "
                                            "cp /tmp/update.progress /run/seen")});
    PATCH_VERSION_INFO info{};
    // The size is in KB: 512000 bytes are 500 KB, half of 1000, and half of the 70 percent given
    // to decompression is 35.
    info.extractsize = 1000;
    ASSERT_EQ(UPDTStageSystemArchive(&info, 1), 0);
    EXPECT_EQ(sandbox::ReadFile("/run/seen").substr(0, 5), "C:35:");
    EXPECT_EQ(Progress().substr(0, 5), "C:70:");
}

TEST_F(UpdtStaging, FailedXzRemovesThePartialTarAndKeepsTheArchive) {
    // The fake leaves 4096 bytes of output and exits with 1, so there is a partial tar to clean
    // up.
    sandbox::InstallFake("/usr/bin/xz", {sandbox::FakeAnswer(1, std::string(4096, 'x'))});
    PATCH_VERSION_INFO info = Sizes(100);
    EXPECT_EQ(UPDTStageSystemArchive(&info, 1), -1);
    EXPECT_TRUE(sandbox::SyslogContains("UPDTExecute("));
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar")));
    EXPECT_FALSE(sandbox::Exists(V("checksum.qvel")));
    EXPECT_EQ(sandbox::ReadFile(P("hda1.tgz")), archive_);
    EXPECT_TRUE(sandbox::Exists(P("packages/a.spk")));  // nothing else was moved yet
}

TEST_F(UpdtStaging, ManifestThatDoesNotFitFailsAndPutsTheArchiveBack) {
    // SetUp has already mounted the 64 MB volume. It is replaced by one of 2 MB, which still holds
    // the patch but is quickly filled.
    sandbox::Unmount(kVolume);
    Prepare(kVolume, kPatch, "2m");
    // The volume is full: the move is a rename, the manifest cannot be written.
    sandbox::RunShell("dd if=/dev/zero of=/volume1/filler bs=4k 2>/dev/null");
    ASSERT_EQ(FreeKB(kVolume), 0u);
    PATCH_VERSION_INFO info = Sizes(100);
    EXPECT_EQ(UPDTStageSystemArchive(&info, 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("writing unequal bytes to file"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to write checksum of /volume1/QvelUpgrade.tar.gz under /volume1"));
    // The manifest is written after the move, so its failure has to undo the move as well. The
    // patch is then complete again for another attempt.
    EXPECT_EQ(sandbox::ReadFile(P("hda1.tgz")), archive_);
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar.gz")));
    EXPECT_FALSE(sandbox::Exists(V("checksum.qvel")));
}

TEST_F(UpdtStaging, LeftoversOfAnInterruptedRunGoBeforeTheNewStaging) {
    Put(V("QvelUpgradePackages/old.spk"), "old package");
    Put(V("QvelUpgrade.tar"), "stale tar of an earlier run");
    PATCH_VERSION_INFO info = Sizes(int64_t{1} << 40);  // no room: moved as .tar.gz
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar")));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar.gz")), archive_);
    // The old folder has to go before the new one arrives; otherwise old and new packages would
    // mix, or the new folder would land inside the old one.
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgradePackages/old.spk")));
    ExpectPartsStaged();
}

TEST_F(UpdtStaging, AnOldArchiveStaysWhenThePatchHasNone) {
    // An interrupted earlier run of this patch moved its archive already.
    sandbox::RemoveAll(P("hda1.tgz"));
    // This is now the only copy of the archive. Clearing it as a leftover, as is done when the
    // patch brings its own, would lose it for good.
    Put(V("QvelUpgrade.tar.gz"), archive_);
    PATCH_VERSION_INFO info = Sizes(100);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar.gz")), archive_);
}

TEST_F(UpdtStaging, AFailedMoveOfThePackagesIsOnlyLogged) {
    sandbox::MakeDirs("/run/real");
    // The real mv is copied aside before the fake takes its place, or the fake would end up
    // running itself. It refuses only commands that name QvelUpgradePackages and passes the rest
    // on.
    Put("/run/real/mv", sandbox::ReadFile("/usr/bin/mv"), 0755);
    sandbox::InstallFake("/usr/bin/mv", {sandbox::FakeAnswer(0).WithScript(
                                            "case \"$*\" in *QvelUpgradePackages*) exit 1;; esac; "
                                            "exec /run/real/mv \"$@\"")});
    PATCH_VERSION_INFO info = Sizes(int64_t{1} << 40);
    // The failed package move does not change the result, and the later parts are still staged.
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_TRUE(sandbox::SyslogContains("mv packages to /volume1/QvelUpgradePackages fail."));
    EXPECT_TRUE(sandbox::Exists(P("packages/a.spk")));
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgradeIndexdb.txz")), "index database");
}

TEST_F(UpdtStaging, TheSasToolReplacesTheOldOneOnlyWhenExecutable) {
    Put(V("sas_fw_upgrade_tool/old"), "old tool");
    PATCH_VERSION_INFO info = Sizes(int64_t{1} << 40);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_FALSE(sandbox::Exists(V("sas_fw_upgrade_tool/old")));
    EXPECT_TRUE(sandbox::Exists(V("sas_fw_upgrade_tool/run")));

    // Clears the first round, so that the second one starts without a staged tool and with the
    // archive back in the patch.
    UPDTRemoveStagedFiles();
    sandbox::RemoveAll(P("sas_fw_upgrade_tool"));
    // A plain file with mode 0644 has no execute bit, which makes the check fail even for root.
    // The folder of the first round did have one.
    Put(P("sas_fw_upgrade_tool"), "not executable", 0644);
    Put(V("sas_fw_upgrade_tool"), "old tool");
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_EQ(sandbox::ReadFile(V("sas_fw_upgrade_tool")), "old tool");
}

TEST_F(UpdtStaging, RemovalTakesEveryStagedNameButTheManifest) {
    for (const char *f : {"QvelUpgrade.tar", "QvelUpgrade.tar.gz", "QvelUpgradeIndexdb.txz",
                          "QvelUpgradeQvelhdpackImg.txz", "checksum.qvel", "QvelUpgradePackages/x.spk",
                          "sas_fw_upgrade_tool/run"})
        Put(V(f), f);
    // The planted QvelUpgrade.tar.gz holds just its own name. If removal renamed it over the
    // patch's hda1.tgz, the last comparison would show it.
    UPDTRemoveStagedFiles();
    for (const char *f : {"QvelUpgrade.tar", "QvelUpgrade.tar.gz", "QvelUpgradeIndexdb.txz",
                          "QvelUpgradeQvelhdpackImg.txz", "QvelUpgradePackages", "sas_fw_upgrade_tool"})
        EXPECT_FALSE(sandbox::Exists(V(f))) << f;
    EXPECT_TRUE(sandbox::Exists(V("checksum.qvel")));
    EXPECT_EQ(sandbox::ReadFile(P("hda1.tgz")), archive_);  // not this run's move: the patch keeps its own
}

TEST_F(UpdtStaging, ALaterRollbackPutsAMovedArchiveBackIntoThePatch) {
    PATCH_VERSION_INFO info = Sizes(int64_t{1} << 40);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    // Without this check the test could pass with no rollback at all, because an archive that had
    // never been moved would also be found in the patch.
    ASSERT_FALSE(sandbox::Exists(P("hda1.tgz")));
    UPDTRemoveStagedFiles();
    EXPECT_EQ(sandbox::ReadFile(P("hda1.tgz")), archive_);
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar.gz")));
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgradePackages")));
}

TEST_F(UpdtStaging, VolumeAndPatchPathsWithBlanksAndQuotes) {
    // Blank, quotes and semicolon would each break a shell command built without quoting.
    const std::string volume = "/vol 'one'; x";
    Prepare(volume, volume + "/upd@te");
    PATCH_VERSION_INFO info = Sizes(100);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar")), tar_);
    EXPECT_TRUE(ManifestVerifies());
    ExpectPartsStaged();

    // The first round decompressed, so the archive is still in the patch for the second, which
    // takes the move path. The parts are gone by then, so they are not checked again.
    UPDTRemoveStagedFiles();
    info = Sizes(int64_t{1} << 40);
    ASSERT_EQ(UPDTStageSystemArchive(&info, 0), 0);
    EXPECT_EQ(sandbox::ReadFile(V("QvelUpgrade.tar.gz")), archive_);
    EXPECT_TRUE(ManifestVerifies());
}

TEST_F(UpdtStaging, ANullRecordFailsAndRemovesWhatWasStaged) {
    // The stale tar shows that the failing call cleans the volume too, while the patch's own
    // archive stays untouched.
    Put(V("QvelUpgrade.tar"), "stale");
    EXPECT_EQ(UPDTStageSystemArchive(nullptr, 0), -1);
    EXPECT_FALSE(sandbox::Exists(V("QvelUpgrade.tar")));
    EXPECT_EQ(sandbox::ReadFile(P("hda1.tgz")), archive_);
}
}  // namespace

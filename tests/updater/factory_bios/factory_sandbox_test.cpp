// The factory-partition loader update on the sandbox's real ext2 partition
// "/dev/qvelboot1", called in-process from the patch directory.
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "fixture.hpp"
#include "support/sandbox.hpp"
#include "updater/factory.h"
#include "updater/updater.h"

namespace {
using sandbox::SyslogCount;
using fbtest::FactoryPatch;
using Files = std::map<std::string, std::string>;

// Differs from the loader the patch brings, so reading it back shows whether the partition was
// updated.
const std::string kOldLoader = "old loader\n";

// An empty result means that the file does not exist, which keeps it distinct from an existing
// file without content.
std::optional<std::string> OnPartition(const std::string &rel) { return sandbox::ReadBootFile(sandbox::kBoot1, rel); }

// The starting point is a current system: build 5599 is not below the GRUB threshold of 5599, so
// only a newer loader in the patch can cause an update. The partition itself is not prepared here;
// a test writes the one it needs before calling Run.
class Factory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        fbtest::InstallCksum();
        fbtest::SetEfiPlatform(false);
        fbtest::SetHwVersion("LN7938\n");
        fbtest::SetBuild(5599);
        fbtest::WriteFactoryPatch(FactoryPatch {});
        ASSERT_EQ(chdir(fbtest::kPatch), 0);
        gIsGroupUpdate = 0;
        sandbox::ClearSyslog();
    }
    // A partition with the old GRUB loader and, when given, its version file.
    static void OldGrubPartition(const std::string &grubVer) {
        // The stale manifest lets a test see whether the updater got as far as replacing it.
        Files f = {{"boot/grub/stage2", kOldLoader}, {"boot/grub/checksum.qvel", "stale\n"}};
        if (!grubVer.empty()) f["GRUB_VER"] = grubVer;
        fbtest::WriteFactoryPartition(f);
    }
    static int Run(int *stop) { return UPDTUpdateFactoryPartition(stop); }
    // Nothing may stay mounted or locked after a call.
    static void ExpectReleased() {
        // Called after failures as well as successes, since a leftover mount or an install flag
        // that is not back at 0 would affect whatever runs next.
        EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
        EXPECT_EQ(sandbox::KernelEntry("qvel_install_flag"), "0\n");
    }
};

// The rows vary platform, model, build and the two versions, and check the loader, its manifest
// and GRUB_VER together. A partition without GRUB_VER gets the patch's file even when the loader
// stays, so that later runs have a version to compare with.
TEST_F(Factory, VersionTable) {
    struct Row {
        const char *what;
        bool efi;
        const char *hw;
        int build;
        const char *installed;  // "" no version file on the partition
        const char *patch;      // "" no version file in the patch
        bool updated;
        const char *grubVerAfter;  // nullptr: none
    } rows[] = {
        {"old system, same versions", false, "LN7938\n", 5598, "5", "5", true, "5"},
        {"current system, same versions", false, "LN7938\n", 5599, "5", "5", false, "5"},
        {"newer patch loader", false, "LN7938\n", 5599, "4", "5", true, "5"},
        {"older patch loader", false, "LN7938\n", 5599, "6", "5", false, "6"},
        {"installed 0 is unknown", false, "LN7938\n", 5599, "0", "5", false, "0"},
        {"installed 100 is unknown", false, "LN7938\n", 5599, "100", "5", false, "100"},
        {"installed text is unknown", false, "LN7938\n", 5599, "x", "5", false, "x"},
        {"patch 100 is unknown", false, "LN7938\n", 5599, "4", "100", false, "4"},
        {"patch without version file", false, "LN7938\n", 5599, "4", "", false, "4"},
        {"partition without version file takes the patch's", false, "LN7938\n", 5599, "", "5", false, "5"},
        {"partition without version file, old system", false, "LN7938\n", 5598, "", "5", true, "5"},
        {"neither has a version file", false, "LN7938\n", 5599, "", "", false, nullptr},
        {"EFI old system", true, "LN7938\n", 5565, "5", "5", true, "5"},
        {"EFI current system", true, "LN7938\n", 5566, "5", "5", false, "5"},
        {"old model below its threshold", false, "KT52740qe+\n", 7172, "5", "5", true, "5"},
        {"old model at its threshold", false, "MY485+\n", 7173, "5", "5", false, "5"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const bool oldModel = std::string(r.hw) != "LN7938\n";
        const std::string dir = r.efi ? "EFI/boot/" : "boot/grub/";
        const std::string target = dir + (r.efi ? "QvelBootLoader.efi" : "stage2");
        fbtest::SetEfiPlatform(r.efi);
        fbtest::SetHwVersion(r.hw);
        fbtest::SetBuild(r.build);
        // An empty grubVer stands for a patch without the file, so the one written for the
        // previous row has to go first.
        sandbox::RemoveAll(std::string(fbtest::kPatch) + "/GRUB_VER");
        FactoryPatch p;
        p.loaderName = r.efi ? "QvelBootLoader.efi" : (oldModel ? "grub.oldmodel" : "stage2");
        p.grubVer = *r.patch ? std::string("GRUB_VERSION=") + r.patch + "\n" : "";
        fbtest::WriteFactoryPatch(p);
        // A decoy: an old model must get grub.oldmodel, installed under the name stage2. If the
        // updater took the patch's stage2 instead, the content check below would fail.
        if (oldModel) sandbox::WriteFile(std::string(fbtest::kPatch) + "/stage2", "platform loader\n");
        // No manifest is put on the partition, so one found afterwards was written by the updater,
        // and its absence proves that nothing was installed.
        Files f = {{target, kOldLoader}};
        if (*r.installed) f["GRUB_VER"] = std::string("GRUB_VERSION=") + r.installed + "\n";
        fbtest::WriteFactoryPartition(f);

        // A value the updater would not set, so the 0 expected afterwards shows that it really
        // wrote the flag.
        int stop = 7;
        EXPECT_EQ(Run(&stop), 0);
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(OnPartition(target).value_or("<none>"), r.updated ? p.loader : kOldLoader);
        auto manifest = OnPartition(dir + "checksum.qvel");
        if (r.updated) {
            // Exactly the patch's line for the loader, naming it as installed.
            ASSERT_TRUE(manifest.has_value());
            EXPECT_EQ(manifest->find("zImage"), std::string::npos);
            EXPECT_EQ(manifest->find("grub.oldmodel"), std::string::npos);
            // The blanks on both sides make this a match of the whole name field and not of part
            // of a longer name.
            EXPECT_NE(manifest->find(r.efi ? " QvelBootLoader.efi " : " stage2 "), std::string::npos);
        } else {
            EXPECT_FALSE(manifest.has_value());
        }
        auto grubVer = OnPartition("GRUB_VER");
        if (r.grubVerAfter == nullptr)
            EXPECT_FALSE(grubVer.has_value());
        else
            EXPECT_EQ(grubVer.value_or("<none>"), std::string("GRUB_VERSION=") + r.grubVerAfter + "\n");
        ExpectReleased();
    }
}

// GRUB_VER is written only after the copied files pass verification. Here the loader arrives but
// its manifest line is wrong, so the partition still says 4. The next run sees 4 against 5 and
// updates again; had the version been written first, the bad state would have passed for current.
TEST_F(Factory, FailedVerificationKeepsTheOldVersionSoTheNextRunUpdatesAgain) {
    OldGrubPartition("GRUB_VERSION=4\n");
    FactoryPatch bad;
    bad.badLoaderLine = true;
    fbtest::WriteFactoryPatch(bad);
    int stop = 0;
    EXPECT_EQ(Run(&stop), 21);
    EXPECT_EQ(stop, 0);
    // Five attempts, numbered from 0 to 4, each with its own copy and verification.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SyslogCount("failed to verify images, retry " + std::to_string(i)), 1) << i;
    EXPECT_EQ(SyslogCount("QVELFactoryVerifyPatch("), 5);
    EXPECT_EQ(SyslogCount("fail to verify checksum."), 5);
    // The loader was copied, but the partition does not claim the new version.
    EXPECT_EQ(OnPartition("boot/grub/stage2"), FactoryPatch {}.loader);
    EXPECT_EQ(OnPartition("GRUB_VER"), "GRUB_VERSION=4\n");
    ExpectReleased();

    fbtest::WriteFactoryPatch(FactoryPatch {});
    sandbox::ClearSyslog();
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(OnPartition("GRUB_VER"), "GRUB_VERSION=5\n");
    EXPECT_EQ(SyslogCount("failed to verify images"), 0);
    // Current now: a third run has nothing to do.
    fbtest::WriteFactoryPartition({});  // would fail verification if it ran
    sandbox::PutBootFiles(sandbox::kBoot1, {{"GRUB_VER", "GRUB_VERSION=5\n"}, {"boot/grub/stage2", "x"}});
    // Versions 5 and 5 at build 5599 ask for nothing, so the loader "x", which matches no
    // manifest, is not even looked at.
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(OnPartition("boot/grub/stage2"), "x");
}

// In a group update the first failed verification ends the attempts and sets the stop flag, while
// the result is the same 21 as after five attempts on a single system.
TEST_F(Factory, GroupUpdateStopsAfterTheFirstFailedVerification) {
    OldGrubPartition("GRUB_VERSION=4\n");
    FactoryPatch bad;
    bad.badLoaderLine = true;
    fbtest::WriteFactoryPatch(bad);
    gIsGroupUpdate = 1;
    int stop = 0;
    EXPECT_EQ(Run(&stop), 21);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(SyslogCount("failed to verify images, retry 0"), 1);
    // The count matches by part of the message, so this covers retries of any number and shows
    // that there was just the one.
    EXPECT_EQ(SyslogCount("failed to verify images"), 1);
    EXPECT_EQ(OnPartition("GRUB_VER"), "GRUB_VERSION=4\n");
    ExpectReleased();
}

TEST_F(Factory, PatchWithoutLoaderFailsEveryAttemptOnAnOldSystemOnly) {
    FactoryPatch none;
    none.withLoader = false;
    fbtest::WriteFactoryPatch(none);
    OldGrubPartition("GRUB_VERSION=4\n");
    int stop = 0;
    // Version 5 in the patch is newer than the installed 4, but without a loader to install the
    // version rule is left out and the call succeeds.
    EXPECT_EQ(Run(&stop), 0);  // build 5599: nothing asks for the loader
    EXPECT_EQ(SyslogCount("GRUB upgrade needed file stage2 does not exist"), 1);

    // Now 5598 is below 5599 and the build rule demands the loader. Each attempt fails while
    // fetching its manifest line, before anything is copied, and the result is -1.
    fbtest::SetBuild(5598);
    sandbox::ClearSyslog();
    EXPECT_EQ(Run(&stop), -1);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(SyslogCount("Failed to get checksum, Error[1]"), 5);
    int infos = 0;
    for (const auto &rec : sandbox::SyslogRecords())
        if (rec.message.find("failed to update factory partition, retry") != std::string::npos) {
            // The retry notices are informational, so their level is checked in the records;
            // SyslogCount looks only at the text.
            EXPECT_EQ(rec.level(), LOG_INFO);
            ++infos;
        }
    EXPECT_EQ(infos, 5);
    EXPECT_EQ(OnPartition("boot/grub/stage2"), kOldLoader);
    ExpectReleased();
}

// The loader is copied before the manifest is replaced. One cp call per attempt and the manifest
// still reading "stale" show that an attempt ends at the failed copy.
TEST_F(Factory, LoaderCopyFailingFailsEveryAttempt) {
    OldGrubPartition("GRUB_VERSION=4\n");
    sandbox::InstallFake("/bin/cp", {sandbox::FakeAnswer(1)});
    int stop = 0;
    EXPECT_EQ(Run(&stop), -1);
    EXPECT_EQ(SyslogCount("Failed to update GRUB, Error[1]"), 5);
    EXPECT_EQ(sandbox::FakeCallCount("/bin/cp"), 5);
    EXPECT_EQ(OnPartition("GRUB_VER"), "GRUB_VERSION=4\n");
    EXPECT_EQ(OnPartition("boot/grub/checksum.qvel"), "stale\n");
    ExpectReleased();
}

// The loader's line is picked out of the patch's manifest before the loader is copied, so a
// manifest without it leaves the partition as it was.
TEST_F(Factory, ManifestWithoutTheLoaderLineFails) {
    OldGrubPartition("GRUB_VERSION=4\n");
    sandbox::WriteFile(std::string(fbtest::kPatch) + "/checksum.qvel", "1 2 zImage 3 4\n");
    int stop = 0;
    EXPECT_EQ(Run(&stop), -1);
    EXPECT_EQ(SyslogCount("Failed to get checksum, Error[1]"), 5);
    EXPECT_EQ(OnPartition("boot/grub/stage2"), kOldLoader);
    ExpectReleased();
}

// Build 5000 would call for an update, so the old loader surviving shows that an unreadable build
// or hardware name ends the call early. That counts as nothing to do, with 0 and one log line, not
// as a failure.
TEST_F(Factory, UnreadableFactsDoNothing) {
    OldGrubPartition("GRUB_VERSION=4\n");
    fbtest::SetBuild(5000);
    sandbox::RemoveAll("/etc.defaults/VERSION");
    int stop = 0;
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(SyslogCount("Failed to get build number"), 1);

    sandbox::WriteFile("/etc.defaults/VERSION", "buildnumber=\"abc\"\n");
    sandbox::ClearSyslog();
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(SyslogCount("Failed to get build number"), 1);

    // The build is made readable again, so the missing hardware name is the only obstacle left.
    fbtest::SetBuild(5000);
    sandbox::RemoveAll("/proc/sys/kernel/qvel_hw_version");
    sandbox::ClearSyslog();
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(SyslogCount("Failed to get HW version"), 1);
    EXPECT_EQ(OnPartition("boot/grub/stage2"), kOldLoader);
    ExpectReleased();
}

TEST_F(Factory, PartitionThatCannotBeMountedFails) {
    fbtest::SetBuild(5000);
    // Not a file system: every mount fails.
    sandbox::RunShell("dd if=/dev/zero of=/dev/qvelboot1 bs=64k count=16 2>/dev/null");
    int stop = 0;
    EXPECT_EQ(Run(&stop), -1);
    // Five attempts for each of the two mounts. Failing to read the version does not end the call
    // by itself; the old build still leads on to the update, which then gives -1.
    EXPECT_EQ(SyslogCount("Failed to mount factory partition"), 10);  // reading the version, then the update
    ExpectReleased();
}

// A null flag is refused with 21, the code also used for failed verification, before anything is
// mounted. A mask of 0 selects no directory and is an error, not an empty success.
TEST_F(Factory, NullFlagAndVerifyMask) {
    EXPECT_EQ(UPDTUpdateFactoryPartition(nullptr), 21);
    EXPECT_EQ(SyslogCount("Error parameter"), 1);
    EXPECT_EQ(QVELFactoryVerifyPatch(0), -1);
    EXPECT_EQ(SyslogCount("QVELFactoryVerifyPatch("), 1);
    EXPECT_EQ(SyslogCount("invalid parameters."), 1);
}

// Bit 1 of the mask stands for the loader's directory and bit 2 for the top of the partition; 3
// checks both, and one failing directory fails the call.
TEST_F(Factory, VerifyMaskAboveOneAlsoChecksTheTopDirectory) {
    fbtest::WriteFactoryPartition({});
    const std::string loader = std::string(fbtest::kPatch) + "/stage2";
    sandbox::PutBootFiles(sandbox::kBoot1, {{"boot/grub/stage2", sandbox::ReadFile(loader)},
                                            {"boot/grub/checksum.qvel", fbtest::ManifestLine(loader, "stage2")}});
    sandbox::MakeDirs("/tmp/bootmnt");
    // The verification reads from /tmp/bootmnt and is called directly here, so the test has to do
    // the mounting that an update otherwise does.
    sandbox::Mount(sandbox::kBoot1, "/tmp/bootmnt", "ext2");
    EXPECT_EQ(QVELFactoryVerifyPatch(1), 0);
    EXPECT_EQ(QVELFactoryVerifyPatch(2), -1);  // the top has no manifest
    // Names in a manifest are relative to the directory that holds it, so the top one needs the
    // full boot/grub/stage2.
    sandbox::WriteFile("/tmp/bootmnt/checksum.qvel", fbtest::ManifestLine(loader, "boot/grub/stage2"));
    EXPECT_EQ(QVELFactoryVerifyPatch(3), 0);
    // The checks above are not fatal, so this line is reached even when one fails and the
    // partition does not stay mounted for the next test.
    sandbox::Unmount("/tmp/bootmnt");
}
}  // namespace

TEST_F(Factory, LinkPlantedAtTheScratchManifestIsNotWrittenThrough) {
    // Anyone may plant a name in /tmp; root's redirection must not follow it.
    sandbox::WriteFile("/etc/victim", "keep\n", 0600);
    sandbox::Symlink("/etc/victim", "/tmp/checksum.qvel.boot1");
    // Build 5598 is below the threshold, so the update is certain to run and to reach the step
    // that writes the scratch manifest.
    fbtest::SetBuild(5598);
    OldGrubPartition("GRUB_VERSION=4\n");
    int stop = 7;
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(stop, 0);
    // The update has to succeed with the link in place and still leave its target as it was; a
    // refusal to update would not be enough.
    EXPECT_EQ(sandbox::ReadFile("/etc/victim"), "keep\n");
    EXPECT_NE(OnPartition("boot/grub/stage2").value_or(""), kOldLoader);
    ExpectReleased();
}

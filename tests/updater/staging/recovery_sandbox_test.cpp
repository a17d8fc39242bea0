// UPDTCopyRecoveryPatch onto a real ext4 system partition behind /dev/md0 (a
// RAID model's system device) in the sandbox.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvel/cksum.h"
#include "staging_fixture.hpp"
#include "support/sandbox.hpp"
#include "updater/recovery.h"

namespace {
using namespace staging_test;
// Each test runs UPDTCopyRecoveryPatch on the patch in kPatch, then mounts the partition again at
// kCheck and compares what arrived. The tested code uses its own mount point, /tmpRoot, so a mount
// left behind there can be told apart from the test's own. kCollected is where the code gathers
// the manifest lines of the copied files.
const std::string kPatch = "/volume1/upd@te";
const std::string kCheck = "/run/md0-check";
const std::string kCopy = kCheck + "/.qvel/patch";
const std::string kCollected = "/tmp/checksum.qvel.recover";

// The manifest line of a file of the patch, under its name.
std::string LineOf(const std::string &name) {
    // The "./" keeps a name such as "-n", used in a test below, from being read as an option.
    auto r = sandbox::RunProcess({CKSUM_STANDIN, "-o", "3", "./" + name}, sandbox::RunOptions().Cwd(kPatch));
    if (r.status != 0) throw std::runtime_error("cksum " + name);
    std::string crc, size;
    std::istringstream(r.out) >> crc >> size;
    int64_t pos = -1, sum = 0, len = 0;
    std::string path = kPatch + "/" + name;
    if (QVELCksumFileSample(path.c_str(), &pos, &sum, &len) != 0) throw std::runtime_error("sample " + name);
    // Five fields: checksum, size, name, pos + len, and the sample's sum. A sample with pos 4096
    // and len 1024 would give 5120 as the fourth.
    return crc + " " + size + " " + name + " " + std::to_string(pos + len) + " " + std::to_string(sum) + "\n";
}

class UpdtRecoveryCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        InstallCksum();
        sandbox::MakeDirs("/etc.defaults");
        Put("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_model\"\nsupportraid=\"yes\"\n");
        // 64 MiB, mounted at kCheck at first so that the stale file can be placed in the copy's
        // directory.
        md0_ = sandbox::MakeLoopVolume(64ull << 20, "ext4", kCheck, "/dev/md0");
        Put(kCopy + "/stale", "copy of an earlier patch");
        // Unmounted again, so that the tested call has to mount the device itself.
        sandbox::Unmount(kCheck);

        files_ = {{"zImage", Bytes(70000, 1)}, {"rd.gz", Bytes(120000, 2)}, {"VERSION", "buildnumber=\"7400\"\n"},
                  {"sas_fw_upgrade_tool/run", "#!/bin/sh\n"}};
        for (auto &[name, content] : files_) Put(kPatch + "/" + name, content, 0755);
        // Never part of the copy.
        for (const char *name : {"hda1.tgz", "indexdb.txz", "qvelhdpack_img.txz", "Quarvell.sig", "RedBoot.msys",
                                 "packages/a.spk"})
            Put(kPatch + "/" + name, name);
        // The lines are computed from the files on disk, so this has to come after the files are
        // written.
        manifest_ = LineOf("zImage") + LineOf("rd.gz") + LineOf("VERSION") + LineOf("sas_fw_upgrade_tool/run");
        // hda1.tgz gets a line as well although it is not copied. If the copy took over the whole
        // manifest, the comparison with manifest_ would show it.
        Put(kPatch + "/checksum.qvel", manifest_ + LineOf("hda1.tgz"));
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        // The working directory belongs to the whole process, so TearDown goes back to the saved
        // one.
        ASSERT_EQ(chdir(kPatch.c_str()), 0);
        sandbox::ClearSyslog();
    }
    void TearDown() override { (void)chdir(cwd_); }

    // The copy as it stands on the partition: relative path -> content.
    std::map<std::string, std::string> Copied() {
        // Besides returning the files, this sets verifies_ while the partition is mounted, so a
        // test has to call it before reading that flag.
        sandbox::Mount("/dev/md0", kCheck, "ext4");
        auto r = sandbox::RunShell(qvel::ShellFormat("cd %s && find . -type f | sed 's|^\\./||' | sort", kCopy));
        std::map<std::string, std::string> files;
        std::istringstream names(r.out);
        for (std::string n; std::getline(names, n);) files[n] = sandbox::ReadFile(kCopy + "/" + n);
        verifies_ = QVELCksumCheckDir(kCopy.c_str()) == 0;
        sandbox::Unmount(kCheck);
        return files;
    }
    std::map<std::string, std::string> Expected() {
        auto expected = files_;
        // The order of the manifest lines is not fixed, so its text is blanked on both sides and
        // checked through Lines, which sorts.
        expected["checksum.qvel"] = "";  // compared separately
        return expected;
    }
    static std::vector<std::string> Lines(const std::string &text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    sandbox::LoopVolume md0_;
    std::map<std::string, std::string> files_;
    std::string manifest_;
    char cwd_[4096] = "";
    // Whether the copied manifest matches the copied files, as of the last Copied() call; false
    // until then.
    bool verifies_ = false;
};

TEST_F(UpdtRecoveryCopy, CopiesTheBootFilesWithTheirManifestLines) {
    ASSERT_EQ(UPDTCopyRecoveryPatch(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("successfully backup image for System Migration in path (/tmpRoot/.qvel/patch)."));
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
    auto copied = Copied();
    std::string copiedManifest = copied["checksum.qvel"];
    copied["checksum.qvel"] = "";
    EXPECT_EQ(copied, Expected());  // the earlier copy is gone, nothing else came along
    EXPECT_EQ(Lines(copiedManifest), Lines(manifest_));
    EXPECT_TRUE(verifies_);
}

TEST_F(UpdtRecoveryCopy, ANameWithoutManifestLineFailsTheCopy) {
    // The file is not one of the skipped names and has no manifest line. The call must fail and
    // not quietly leave it out.
    Put(kPatch + "/grub_cksum.qvel", "not in the manifest");
    EXPECT_EQ(UPDTCopyRecoveryPatch(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("failed to get checksum, file(grub_cksum.qvel), Error[1]"));
    EXPECT_TRUE(sandbox::SyslogContains("fail to back up image to /tmpRoot/.qvel/patch"));
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
}

TEST_F(UpdtRecoveryCopy, AFullTableFailsBeforeTheMount) {
    // These 40 names come on top of the regular boot files and overflow the table of names.
    for (int i = 0; i < 40; ++i) Put(kPatch + "/extra" + std::to_string(i), "x");
    EXPECT_EQ(UPDTCopyRecoveryPatch(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("not enough space for rgszPathInfo[][]"));
    EXPECT_TRUE(sandbox::SyslogContains("fail to get system patch file names"));
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
    // The stale file from SetUp survives, so the old copy had not been cleared when the call gave
    // up.
    EXPECT_TRUE(Copied().count("stale"));  // the partition was not touched
}

TEST_F(UpdtRecoveryCopy, AnAlreadyMountedPartitionIsUsedAndStillUnmounted) {
    sandbox::MakeDirs("/tmpRoot");
    sandbox::Mount("/dev/md0", "/tmpRoot", "ext4");
    ASSERT_EQ(UPDTCopyRecoveryPatch(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("already mounted. dev=/dev/md0, path=/tmpRoot"));
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
    // The returned files are not needed; the call is made for verifies_.
    Copied();
    EXPECT_TRUE(verifies_);
}

TEST_F(UpdtRecoveryCopy, TheCollectedManifestIsNeverWrittenThroughAPlantedLink) {
    Put("/etc/victim", "precious");
    sandbox::Symlink("/etc/victim", kCollected);
    ASSERT_EQ(UPDTCopyRecoveryPatch(), 0);
    EXPECT_EQ(sandbox::ReadFile("/etc/victim"), "precious");
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // victim, which is a regular file too.
    ASSERT_EQ(lstat(kCollected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Lines(sandbox::ReadFile(kCollected)), Lines(manifest_));
}

TEST_F(UpdtRecoveryCopy, ALeftoverCollectedManifestStartsOverEmpty) {
    // The line has the same five fields as a real one, so it would stay in the result if the code
    // appended to the leftover file.
    Put(kCollected, "0 0 forged 0 0\n");
    ASSERT_EQ(UPDTCopyRecoveryPatch(), 0);
    EXPECT_EQ(Lines(sandbox::ReadFile(kCollected)), Lines(manifest_));
}

TEST_F(UpdtRecoveryCopy, NamesThatMeanSomethingToTheShellStayNames) {
    std::string more;
    // Unquoted, the third name would run touch and create "y" in the working directory, which
    // SetUp made kPatch. The last check looks there.
    for (const char *name : {"it's", "-n", "x;touch${IFS}y", "$(id)"}) {
        Put(kPatch + "/" + name, std::string("content of ") + name);
        files_[name] = std::string("content of ") + name;
        more += LineOf(name);
    }
    manifest_ += more;
    // The manifest is written anew with the added lines, since a file without one fails the copy.
    Put(kPatch + "/checksum.qvel", manifest_);
    ASSERT_EQ(UPDTCopyRecoveryPatch(), 0);
    auto copied = Copied();
    copied["checksum.qvel"] = "";
    EXPECT_EQ(copied, Expected());
    EXPECT_TRUE(verifies_);
    EXPECT_FALSE(sandbox::Exists(kPatch + "/y"));
}

TEST_F(UpdtRecoveryCopy, AFullPartitionFailsTheCopy) {
    sandbox::Mount("/dev/md0", kCheck, "ext4");
    // dd writes until the partition has no room left, so its own failure is expected and its
    // status is ignored.
    sandbox::RunShell(qvel::ShellFormat("dd if=/dev/zero of=%s bs=64k 2>/dev/null", kCheck + "/filler"));
    sandbox::Unmount(kCheck);
    EXPECT_EQ(UPDTCopyRecoveryPatch(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("not enough space."));
    // The text stops before the file name, so the check does not depend on which file was the
    // first not to fit.
    EXPECT_TRUE(sandbox::SyslogContains("fail to backup image files. file("));
    EXPECT_FALSE(sandbox::IsMountPoint("/tmpRoot"));
}

TEST_F(UpdtRecoveryCopy, NoSystemPartitionFailsAndUnmounts) {
    // Replaces supportraid with supportsas. The md0 device still exists, but this model does not
    // use it as its system partition, so the mount fails.
    Put("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_model\"\nsupportsas=\"yes\"\n");
    EXPECT_EQ(UPDTCopyRecoveryPatch(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("fail to mount root partition at /tmpRoot"));
}
}  // namespace

// The operations of the boot image set on the sandbox's second boot
// partition, mounted at /tmp/bootmnt as the flash stage mounts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "flash_fixture.hpp"
#include "qvel/boot.h"
#include "updater/boot_image.h"
#include "updater/updater.h"

namespace {
using namespace flash_test;

// Takes the set by value, so the caller's copy stays whole; a name that is not in it is ignored.
Files Without(Files files, std::initializer_list<const char *> names) {
    for (auto *n : names) files.erase(n);
    return files;
}

// Each test starts with the old boot set on the second partition, a full patch as the working
// directory and a fresh table. The usual order is Mount, Init, Backup, Install, Restore: Init
// marks in the table which rows the patch carries, and the later steps go by those marks. Contents
// are mostly compared after Unmount.
class BootImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        InstallCksum();
        WriteSystemRecords();
        WritePatch();
        PutOldBootSet();
        // The table's file names are relative, so Init, Install and the tests' own unlink calls
        // look them up in the patch directory.
        ASSERT_EQ(chdir(kPatch), 0);
        std::snprintf(gszPatchDir, sizeof gszPatchDir, "%s", kPatch);
        // Works on a copy because Init writes marks and sizes into the rows, while the template
        // has to keep its zeros for the test of its rows.
        std::copy(std::begin(gBootPatchTemplate), std::end(gBootPatchTemplate), table_);
    }
    // A failed assertion leaves the test body early; the partition is still taken off here, so the
    // next test can mount it.
    void TearDown() override { Unmount(); }

    void Mount() {
        // A failed assertion returns from Mount only, not from the test, and mounted_ then stays
        // false.
        ASSERT_EQ(QVELBoot2Mount(), 0);
        mounted_ = true;
    }
    void Unmount() {
        if (mounted_) QVELBoot2Umount();
        mounted_ = false;
    }
    int Init() { return QVELBootInitPatch(table_, UPDT_PATCH_TABLE_ROWS); }
    int Backup() { return UPDTBackupBootImages(table_, UPDT_PATCH_TABLE_ROWS); }
    // A nonzero small asks for the small update, which leaves the partition's manifest alone.
    int Install(int small = 0) { return UPDTInstallBootImages(table_, UPDT_PATCH_TABLE_ROWS, small); }
    int Restore() { return UPDTRestoreBootImages(table_, UPDT_PATCH_TABLE_ROWS); }
    // Looks a row up by its name on the partition, so "vendor" and not "vender". The reference
    // points into table_, so it shows what a later Init writes; an unknown name throws and fails
    // the test.
    const PATCH_INFO &Row(const char *part) {
        for (auto &r : table_)
            if (std::strcmp(r.part, part) == 0) return r;
        throw std::runtime_error(part);
    }
    // The space a file takes up, not its length: st_blocks counts units of 512 bytes, so a file of
    // 3 bytes in one block of 4096 has 8 units and gives 4096. A file that is not there gives -1.
    static int64_t Occupied(const std::string &path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return -1;
        return static_cast<int64_t>(st.st_blocks) * 512;
    }
    // Works on the mounted tree, so Mount has to come first.
    static void RemoveFromPartition(const char *name) {
        ASSERT_EQ(unlink((std::string(kMount) + "/" + name).c_str()), 0) << name;
    }

    PATCH_INFO table_[UPDT_PATCH_TABLE_ROWS] {};
    bool mounted_ = false;
};

TEST(BootPatchTemplate, RowsInWalkOrder) {
    // Needs one name for each table row, since the loop below runs to UPDT_PATCH_TABLE_ROWS. The
    // order matters to other tests, which rely on which row follows a failing one.
    const char *parts[] = {"zImage", "rd.gz", "vendor", "grub_cksum.qvel", "hda1.tgz", "updater", "VERSION",
                           "checksum.qvel"};
    for (int i = 0; i < UPDT_PATCH_TABLE_ROWS; ++i) {
        const PATCH_INFO &r = gBootPatchTemplate[i];
        EXPECT_STREQ(r.part, parts[i]);
        // Row 2 is the only one whose name in the patch differs from its name on the partition.
        EXPECT_STREQ(r.file, i == 2 ? "vender" : parts[i]);
        EXPECT_EQ(r.blRequired, i == 0 || i == 1 || i == 3) << parts[i];
        EXPECT_EQ(r.fneedupdate, 0);
        EXPECT_EQ(r.datalen, 0);
    }
}

TEST_F(BootImages, InitMarksWhatThePatchCarries) {
    Mount();
    ASSERT_EQ(Init(), 0);
    for (auto &r : table_) {
        EXPECT_EQ(r.fneedupdate, 1) << r.part;
        EXPECT_EQ(r.datalen, Occupied(r.file)) << r.part;
        EXPECT_GT(r.datalen, 0) << r.part;
    }
    // Without "vender" the row is left out and its size is the one on the partition.
    ASSERT_EQ(unlink("vender"), 0);
    // A second run over the same table: the mark that the first run set to 1 has to go back to 0,
    // so Init must clear marks as well as set them.
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(Row("vendor").fneedupdate, 0);
    EXPECT_EQ(Row("vendor").datalen, Occupied(std::string(kMount) + "/vendor"));
    EXPECT_GT(Row("vendor").datalen, 0);
}

TEST_F(BootImages, InitFailsOnAMissingRequiredFile) {
    Mount();
    // Row 3 of the table and required, with marked rows before it and an untouched one after it.
    ASSERT_EQ(unlink("grub_cksum.qvel"), 0);
    EXPECT_EQ(Init(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Lake of grub_cksum.qvel for upgrade"));
    EXPECT_EQ(Row("rd.gz").fneedupdate, 1); // rows before the failing one keep what they got
    EXPECT_EQ(Row("grub_cksum.qvel").fneedupdate, 0);
    EXPECT_EQ(Row("hda1.tgz").fneedupdate, 0); // later rows untouched
}

TEST_F(BootImages, BackupEmptiesTheFolderAndKeepsWhatThePartitionHolds) {
    sandbox::MakeDirs(kBackup);
    // A leftover copy would be put back by a later restore although the partition no longer holds
    // that file, so the folder has to be emptied first.
    sandbox::WriteFile(std::string(kBackup) + "/vendor", "stale vendor of an earlier run");
    sandbox::WriteFile(std::string(kBackup) + "/junk", "x");
    Mount();
    RemoveFromPartition("vendor");
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    // vendor was taken off the partition above, and i211Tools.tgz is there but has no row in the
    // table, so neither belongs in the backup.
    Files expect = Without(OldBootSet(), {"vendor", "i211Tools.tgz"});
    Files got;
    for (auto &[name, content] : expect) got[name] = sandbox::ReadFileIfExists(std::string(kBackup) + "/" + name).value_or("<none>");
    EXPECT_EQ(got, expect);
    for (const char *absent : {"vendor", "junk", "VERSION"})
        EXPECT_FALSE(sandbox::Exists(std::string(kBackup) + "/" + absent)) << absent;
}

// A partition left mixed by a killed run keeps the earlier run's backup when
// that one is a whole set that verifies; otherwise the backup is made anew.
TEST_F(BootImages, BackupOfASetThatDoesNotVerify) {
    const std::string folder = kBackup;
    // Each case makes a good backup of the old set, may spoil it, and then runs Backup a second
    // time. The earlier backup is kept only if the partition does not verify and the backup is a
    // complete set that does.
    struct Case {
        const char *what;
        bool mixed;                                // the new zImage alone reached the partition
        void (*spoil)(const std::string &folder);  // the earlier backup made incomplete
        bool kept;
    } cases[] = {
        {"mixed partition, good earlier backup", true, nullptr, true},
        {"partition verifies", false, nullptr, false},
        {"earlier backup without its manifest", true,
         [](const std::string &f) { sandbox::RemoveAll(f + "/checksum.qvel"); }, false},
        {"earlier backup with a changed file", true,
         [](const std::string &f) { sandbox::WriteFile(f + "/rd.gz", "bad"); }, false},
        {"earlier backup without a required file its manifest lacks", true,
         [](const std::string &f) {
             // Removing the file alone would already break the check of the manifest. Writing a
             // manifest that does not list it makes all listed files verify, so only a check for
             // required files can refuse this backup.
             sandbox::RemoveAll(f + "/grub_cksum.qvel");
             sandbox::WriteFile(f + "/checksum.qvel", Manifest(f, {"zImage", "rd.gz", "vendor"}));
         },
         false},
        // A manifest cut short by a kill still verifies what it lists.
        {"earlier backup with a changed required file its manifest lacks", true,
         [](const std::string &f) {
             // Here the required file exists, so a check for its presence is not enough: it also
             // has to be listed in the manifest.
             sandbox::WriteFile(f + "/grub_cksum.qvel", "bad");
             sandbox::WriteFile(f + "/checksum.qvel", Manifest(f, {"zImage", "rd.gz", "vendor"}));
         },
         false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        PutOldBootSet();
        sandbox::RemoveAll(kBackup);
        Mount();
        ASSERT_EQ(Init(), 0);
        ASSERT_EQ(Backup(), 0);  // the killed run's backup of the old set
        if (c.spoil) c.spoil(folder);
        if (c.mixed) {
            // The new zImage beside the old manifest is what makes the partition fail to verify.
            sandbox::WriteFile(std::string(kMount) + "/zImage", PatchBootFiles().at("zImage"));
        } else {
            // On a partition that verifies, the old and the new backup would have the same
            // content. The extra file tells them apart: it disappears only if the folder is made
            // anew.
            sandbox::WriteFile(folder + "/junk", "x");
        }
        // Taken before the second Backup, as the content that a new backup has to match.
        const Files partition = sandbox::BootFiles(sandbox::kBoot2);
        sandbox::ClearSyslog();
        ASSERT_EQ(Backup(), 0);
        EXPECT_EQ(sandbox::SyslogContains("does not verify, keep the backup of an earlier run in /volume1/qvelb@ckup"),
                  c.kept);
        EXPECT_EQ(sandbox::Exists(folder + "/junk"), false);
        // Byte strings: compared without printing them.
        EXPECT_TRUE(sandbox::ReadFile(folder + "/zImage") ==
                    (c.kept ? OldBootSet().at("zImage") : partition.at("zImage")));
        // Only zImage was mixed, so rd.gz is the old one on the partition, and both a kept and a
        // renewed backup must hold it.
        EXPECT_TRUE(sandbox::ReadFile(folder + "/rd.gz") == partition.at("rd.gz"));
        // A failure now puts back the last set that verified.
        ASSERT_EQ(Install(), 0);
        EXPECT_EQ(Restore(), 0);
        Unmount();
        // A renewed backup of a mixed partition is mixed itself, so restoring it gives a set that
        // does not verify. In the other cases the backup is the whole old set.
        EXPECT_EQ(Verifies(sandbox::kBoot2), c.kept || !c.mixed);
        // Read as "if kept, then the old set is back"; the other cases pass without a comparison.
        EXPECT_TRUE(!c.kept || sandbox::BootFiles(sandbox::kBoot2) == OldBootSet());
    }
}

TEST_F(BootImages, BackupFailures) {
    struct Case {
        const char *what;
        const char *removeFromPartition; // nullptr: none
        std::vector<int> failingCp;
        // The row right after the failing one: its absence shows that Backup stops at the first
        // failure. With zImage missing, row 0 fails and rd.gz is never copied.
        const char *firstMissing; // first row not backed up
    } cases[] = {
        {"required file not on the partition", "zImage", {}, "rd.gz"},
        // cp calls: zImage, rd.gz, vendor, ...: the third is the optional vendor.
        {"optional file on the partition not copied", nullptr, {3}, "grub_cksum.qvel"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        PutOldBootSet();
        sandbox::RemoveAll(kBackup);
        sandbox::ClearSyslog();
        if (!c.failingCp.empty()) FailCalls("cp", c.failingCp);
        Mount();
        if (c.removeFromPartition) RemoveFromPartition(c.removeFromPartition);
        ASSERT_EQ(Init(), 0);
        EXPECT_EQ(Backup(), -1);
        EXPECT_TRUE(sandbox::SyslogContains("fail to backup images. /bin/cp -f"));
        EXPECT_FALSE(sandbox::Exists(std::string(kBackup) + "/" + c.firstMissing));
        Unmount();
        // Puts the real cp back over the failing one, or the next case would inherit it; the mode
        // keeps it executable.
        if (!c.failingCp.empty()) sandbox::WriteFile("/usr/bin/cp", sandbox::ReadFile(KeepReal("cp")), 0755);
    }
}

TEST_F(BootImages, BackupFolderThatCannotBeMadeFails) {
    // A directory cannot be made below a plain file, not even by root, whom mere permission bits
    // would not stop.
    sandbox::WriteFile("/run/plainfile", "");
    std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", "/run/plainfile");
    Mount();
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(Backup(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("fail to create qvelb@ckup."));
}

TEST_F(BootImages, InstallWritesThePatchSetUnderPartitionNames) {
    Mount();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Install(), 0);
    Unmount();
    Files expect = NewBootSet();
    // The file has no row in the table, so the install neither copies nor removes it.
    expect["i211Tools.tgz"] = "network tools"; // not the install's business
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), expect);
    EXPECT_TRUE(Verifies(sandbox::kBoot2));
    // The patch carries these three, yet on this model the install removes them from the partition
    // instead of copying them.
    for (const char *removed : {"hda1.tgz", "updater", "VERSION"})
        EXPECT_TRUE(sandbox::SyslogContains(std::string("file [/tmp/bootmnt/") + removed + "] is being removed"));
    EXPECT_TRUE(sandbox::SyslogContains("file [vender] is being copied to [/tmp/bootmnt/vendor]"));
}

TEST_F(BootImages, SmallUpdateKeepsThePartitionsManifest) {
    // Left in place to show that even an install that generates no manifest clears the scratch
    // file.
    sandbox::WriteFile("/tmp/checksum.qvel.tmp", "stale lines of an earlier attempt\n");
    Mount();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Install(1), 0);
    Unmount();
    Files got = sandbox::BootFiles(sandbox::kBoot2);
    // The files are new while the manifest is still the old one, so this set is not expected to
    // verify and the test does not ask for it.
    EXPECT_EQ(got["checksum.qvel"], OldBootSet().at("checksum.qvel"));
    EXPECT_EQ(got["vendor"], PatchBootFiles().at("vender"));
    EXPECT_EQ(got["zImage"], PatchBootFiles().at("zImage"));
    EXPECT_FALSE(sandbox::SyslogContains("checksum generated by"));
    // Every install starts without a manifest of an earlier attempt.
    EXPECT_FALSE(sandbox::Exists("/tmp/checksum.qvel.tmp"));
}

TEST_F(BootImages, LinkPlantedAtTheScratchManifestIsNotWrittenThrough) {
    // Anyone may plant a name in /tmp; root's appends must not follow it.
    sandbox::WriteFile("/etc/victim", "keep\n", 0600);
    // An append that followed the link would add manifest lines to the victim file.
    sandbox::Symlink("/etc/victim", "/tmp/checksum.qvel.tmp");
    Mount();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Install(), 0);
    Unmount();
    EXPECT_EQ(sandbox::ReadFile("/etc/victim"), "keep\n");
    // The install must still produce a manifest and not merely give up at the link. The blanks
    // around the name match it as a whole field.
    EXPECT_NE(sandbox::BootFiles(sandbox::kBoot2)["checksum.qvel"].find(" zImage "), std::string::npos);
}

TEST_F(BootImages, EmmcModelCopiesTheRootArchive) {
    // With this flag hda1.tgz is copied and listed in the manifest instead of being removed;
    // updater stays off the partition as before.
    gIsEmmcBoot = 1;
    Mount();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Install(), 0);
    Unmount();
    Files got = sandbox::BootFiles(sandbox::kBoot2);
    EXPECT_EQ(got["hda1.tgz"], "root archive");
    EXPECT_FALSE(got.count("updater"));
    EXPECT_NE(got["checksum.qvel"].find(" hda1.tgz "), std::string::npos);
    EXPECT_TRUE(Verifies(sandbox::kBoot2));
}

TEST_F(BootImages, InstallFailures) {
    struct Case {
        const char *what;
        void (*prepare)();
        int result;
        const char *line;
    } cases[] = {
        {"system record unreadable", [] { sandbox::RemoveAll("/etc.defaults/VERSION"); }, UPDT_EXIT_SYS_VERSION,
         "Failed to get sys (/) info"},
        {"patch record unreadable", [] { sandbox::WriteFile(std::string(kPatch) + "/VERSION", ""); },
         UPDT_EXIT_PATCH_VERSION, "Failed to get patch (/volume1/upd@te) info"},
        {"no manifest lines for a file",
         [] {
             std::string m = sandbox::ReadFile(std::string(kPatch) + "/checksum.qvel"), kept;
             // Copies the manifest line by line and leaves out those that name rd.gz. Each kept
             // line includes its newline, hence nl + 1; text after the last newline would be lost.
             for (size_t pos = 0, nl; (nl = m.find('\n', pos)) != std::string::npos; pos = nl + 1)
                 if (m.substr(pos, nl - pos).find(" rd.gz ") == std::string::npos) kept += m.substr(pos, nl + 1 - pos);
             sandbox::WriteFile(std::string(kPatch) + "/checksum.qvel", kept);
         },
         -1, "Fail to get checksum. [/bin/grep -i 'rd.gz' 'checksum.qvel' >> '/tmp/checksum.qvel.tmp']"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case damages the records or the patch, so all of them are written again before the
        // next one.
        WriteSystemRecords();
        WritePatch();
        PutOldBootSet();
        sandbox::ClearSyslog();
        Mount();
        ASSERT_EQ(Init(), 0);
        // Comes after Init on purpose: the table is already marked, and the failure is met by
        // Install itself.
        c.prepare();
        EXPECT_EQ(Install(), c.result);
        EXPECT_TRUE(sandbox::SyslogContains(c.line));
        Unmount();
        // The partition's manifest is only replaced by a whole install.
        EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2)["checksum.qvel"], OldBootSet().at("checksum.qvel"));
    }
}

TEST_F(BootImages, RestorePutsTheOldSetBackByteForByte) {
    Mount();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Install(), 0);
    // VERSION was on neither side: nothing to put back, nothing to remove.
    EXPECT_EQ(Restore(), 0);
    Unmount();
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2), OldBootSet());
    EXPECT_TRUE(Verifies(sandbox::kBoot2));
    EXPECT_FALSE(sandbox::SyslogContains("fail, remove it from qvelboot"));
}

TEST_F(BootImages, RestoreRemovesWhatWasNewWithThePatchAndSkipsOtherRows) {
    Mount();
    // Done before Backup, so the backup has no vendor while the install then writes one. Restore
    // recognises it as new with the patch and deletes it.
    RemoveFromPartition("vendor");
    // Without the file Init leaves the row unmarked. Install and Restore then both pass over it,
    // and the partition's own hda1.tgz stays as it was.
    ASSERT_EQ(unlink("hda1.tgz"), 0); // not carried: skipped
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Install(), 0);
    EXPECT_EQ(Restore(), 0);
    Unmount();
    Files got = sandbox::BootFiles(sandbox::kBoot2);
    EXPECT_FALSE(got.count("vendor"));
    EXPECT_EQ(got, Without(OldBootSet(), {"vendor"}));
    EXPECT_TRUE(sandbox::SyslogContains("Removing file [/tmp/bootmnt/vendor], result[0]"));
    EXPECT_TRUE(sandbox::SyslogContains("Skip restoring [hda1.tgz]"));
}

TEST_F(BootImages, RestoreFailureOfOneRowStillTriesTheOthers) {
    Mount();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Install(), 0);
    // Set only after Backup and Install, which also copy with cp, so that call 1 is the first copy
    // of Restore.
    FailCalls("cp", {1}); // the copy back of zImage
    EXPECT_EQ(Restore(), -1);
    Unmount();
    EXPECT_TRUE(sandbox::SyslogContains("Restore [zImage] fail, remove it from qvelboot"));
    Files got = sandbox::BootFiles(sandbox::kBoot2);
    // The failed row still holds the patch's zImage while the rows after it are old again: one
    // failure gives the result -1 but does not end the walk.
    EXPECT_EQ(got["zImage"], PatchBootFiles().at("zImage"));
    EXPECT_EQ(got["rd.gz"], OldBootSet().at("rd.gz"));
    EXPECT_EQ(got["checksum.qvel"], OldBootSet().at("checksum.qvel"));
}

TEST_F(BootImages, VerifyPatch) {
    EXPECT_TRUE(Verifies(sandbox::kBoot2));
    Mount();
    EXPECT_EQ(QVELBootVerifyPatch(kMount), 0);
    std::string zImage = std::string(kMount) + "/zImage";
    std::string content = sandbox::ReadFile(zImage);
    // Flips one bit and keeps the length, so only the checksum can notice the change. The
    // sandbox's zImage must be longer than 100 bytes for this.
    content[100] ^= 1;
    sandbox::WriteFile(zImage, content);
    EXPECT_EQ(QVELBootVerifyPatch(kMount), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELBootVerifyPatch("));
    EXPECT_TRUE(sandbox::SyslogContains("): fail to copy checksum file."));
    // A null path has to be refused with the same -1, not dereferenced.
    EXPECT_EQ(QVELBootVerifyPatch(nullptr), -1);
}

TEST_F(BootImages, RemoveBootFile) {
    // The test does not call Mount, since the function mounts and unmounts by itself; the mount
    // point must be free again on every way out, also when there was nothing to remove.
    EXPECT_EQ(UPDTRemoveBootFile("i211-tools.txz"), 0); // absent
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    EXPECT_EQ(UPDTRemoveBootFile("i211Tools.tgz"), 0);
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    EXPECT_FALSE(sandbox::BootFiles(sandbox::kBoot2).count("i211Tools.tgz"));

    sandbox::PutBootFiles(sandbox::kBoot2, {{"realtek-r8168-pg-tools.txz", "x"}});
    // The replaced rm exits with 1. The result keeps the exit code in the second byte, 1 << 8 or
    // 256, while the log line shows the plain 1.
    sandbox::InstallFake("/usr/bin/rm", {sandbox::FakeAnswer(1)});
    EXPECT_EQ(UPDTRemoveBootFile("realtek-r8168-pg-tools.txz"), 1 << 8); // the shell's raw status
    EXPECT_TRUE(sandbox::SyslogContains("Failed to remove file:/tmp/bootmnt/realtek-r8168-pg-tools.txz, Err[1]"));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
}

TEST_F(BootImages, RemoveBootFileWhosePartitionCannotBeMounted) {
    // On Linux, O_EXCL without O_CREAT on a block device claims it exclusively, and mounting it
    // fails as long as the descriptor is open.
    int excl = open(sandbox::kBoot2, O_RDONLY | O_EXCL); // the device is busy elsewhere
    ASSERT_GE(excl, 0);
    EXPECT_EQ(UPDTRemoveBootFile("i211Tools.tgz"), -1);
    // Given up before the content is read back below, so that the claim does not stand in the way.
    close(excl);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to mount boot partition"));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2).count("i211Tools.tgz"), 1u);
}

// A mount left on the mount point by a killed run is no obstacle: the boot
// lock's holder is the only user of the partitions and takes it off.
TEST_F(BootImages, RemoveBootFileAfterAKilledRunsMount) {
    sandbox::MakeDirs(kMount);
    // Mounted past the fixture, so mounted_ stays false and TearDown will not take it off: the
    // function under test has to.
    sandbox::Mount(sandbox::kBoot2, kMount, "ext2");
    EXPECT_EQ(UPDTRemoveBootFile("i211Tools.tgz"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("unmount /dev/qvelboot2 left on /tmp/bootmnt"));
    EXPECT_FALSE(sandbox::IsMountPoint(kMount));
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot2).count("i211Tools.tgz"), 0u);
}
}  // namespace

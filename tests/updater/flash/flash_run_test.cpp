// Whole upgrades through the updater binary in the sandbox: the flash stage
// on both vendors' platforms, and the whole upgrade's behaviour when the
// updater is killed with SIGKILL before each of its tool runs and the same
// patch is run again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.hpp"
#include "flash_fixture.hpp"
#include "run_support.hpp"
#include "updater/updater.h"

namespace {
using namespace flash_test;
using Texts = std::vector<std::string>;

const char kHook[] = "/run/kill/hook";

// The vendor side of a single-controller model whose BIOS is current: the
// AMI tool reports ROM id 205 for the board and for the image.
void PutAmiTools(const std::string &hook = "") {
    std::string dir = kPatch;
    sandbox::WriteFile(dir + "/bios.ROM", "image");
    for (const char *o : {"amifldrv_mod64_2_6_32.o", "amifldrv_mod64_3_2_11.o", "amifldrv_mod64_3_2_40.o",
                          "amifldrv_mod64_3_10_35.o", "amifldrv_mod64_3_10_77.o", "amifldrv_mod64.o"})
        sandbox::WriteFile(dir + "/" + o, "driver");
    sandbox::InstallScript(dir + "/afulnx_26_64", hook +
                                                      "case \"$1\" in\n"
                                                      "/s) echo 'System ROM ID=205' ;;\n"
                                                      "*) [ \"$2\" = /u ] && echo 'ROM File ROM ID=205' ;;\n"
                                                      "esac\nexit 0\n");
    sandbox::InstallScript("/bin/get_key_value", hook + "sed -n \"s/^$2=//p\" \"$1\"\n");
}

class FlashRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/initrd");
        InstallCksum();
        WriteSystemRecords();
        analysis_test::MakeMd0(); // the RAID model's system partition for the analysis
        WritePatch();
        // A root archive that the staging can unpack.
        ASSERT_EQ(sandbox::RunShell("printf 'root archive' | /usr/bin/xz > /volume1/upd@te/hda1.tgz").status, 0);
        PutOldBootSet();
        sandbox::InstallFake("/usr/sbin/insmod");
        sandbox::InstallFake("/usr/sbin/rmmod");
    }
    static updt_test::UpdaterOptions AsPatchProgram() {
        updt_test::UpdaterOptions o;
        o.argv0 = kProgram;
        return o;
    }
    // A whole upgrade that passed the flash stage and every later one: the
    // partition holds exactly the patch's set, the backup is gone.
    static void ExpectWholeUpgrade(const updt_test::UpdaterRun &run) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(updt_test::ProgressRecord().substr(0, 10), "R:0:      "); // a longer record may leave its tail
        EXPECT_TRUE(sandbox::SyslogContains("==== Finish flash update ===="));
        EXPECT_EQ(OnBoot2(), NewBootSet());
        EXPECT_TRUE(Verifies(sandbox::kBoot2));
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        EXPECT_FALSE(sandbox::Exists(kBackup));
    }
    static Files OnBoot2() { return sandbox::BootFiles(sandbox::kBoot2); }
};

TEST_F(FlashRun, AmiPlatformPassesTheFlashStage) {
    PutAmiTools();
    auto run = updt_test::RunUpdater({}, AsPatchProgram());
    ExpectWholeUpgrade(run);
    auto log = updt_test::UpdateLogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Upgrade from version 6.2.7321 to version 6.3.7400"), log.end());
    // The BIOS step asked the tool about the board and the image, and flashed nothing.
    EXPECT_FALSE(sandbox::SyslogContains("fail to upgrade BIOS"));
    EXPECT_FALSE(sandbox::SyslogContains("BIOS upgrade finished!"));
    EXPECT_FALSE(sandbox::Exists(std::string(kPatch) + "/old_bios_ver"));
    EXPECT_FALSE(sandbox::SyslogContains("fail to upgrade factory partition"));
}

TEST_F(FlashRun, InsydePlatformPassesTheFlashStage) {
    sandbox::MakeDirs("/sys/class/dmi/id");
    sandbox::WriteFile("/sys/class/dmi/id/product_name", "Zoduziv\n");
    auto run = updt_test::RunUpdater({}, AsPatchProgram());
    ExpectWholeUpgrade(run);
    EXPECT_TRUE(sandbox::SyslogContains("No image provided, skip BIOS updating."));
    EXPECT_FALSE(sandbox::SyslogContains("fail to upgrade factory partition"));
}

// SIGKILL before each tool run of a whole upgrade (boot partition, factory
// partition, recovery copy, staging), then the same patch again. The points
// are shared out over a few cases, which ctest runs side by side.
constexpr int kShards = 8;
const char kFailInstall[] = "/bin/cp -f zImage /tmp/bootmnt/zImage";

class FlashKill : public FlashRun, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        FlashRun::SetUp();
        sandbox::MakeDirs("/run/kill");
        // A call whose arguments are those in /run/kill/fail fails without
        // running; with /run/kill/at set, the updater is killed before that
        // numbered tool run.
        sandbox::InstallScript(kHook,
                               "[ \"$*\" = \"$(cat /run/kill/fail 2>/dev/null)\" ] && exit 1\n"
                               "at=$(cat /run/kill/at 2>/dev/null || echo 0)\n"
                               "[ \"$at\" = 0 ] && exit 0\n"
                               "n=$(( $(cat /run/kill/count 2>/dev/null || echo 0) + 1 ))\n"
                               "echo $n > /run/kill/count\n"
                               "echo \"$*\" >> /run/kill/log\n"
                               "if [ \"$n\" = \"$at\" ]; then kill -9 $(cat /run/kill/pid); exit 1; fi\n"
                               "exit 0\n");
        for (const char *tool : {"cp", "rm", "grep", "sync", "mkdir", "cksum", "mv", "xz", "mount"}) {
            std::string real = KeepReal(tool);
            sandbox::InstallScript(std::string("/usr/bin/") + tool,
                                   std::string(kHook) + " \"$0\" \"$@\" || exit 1\nexec " + real + " \"$@\"\n");
        }
        PutAmiTools(std::string(kHook) + " \"$0\" \"$@\" || exit 1\n");
    }
    // The patch carries a newer loader for the factory partition, so that
    // the run writes that partition too, and its manifest lists every file
    // of the recovery copy.
    static void PutFactoryLoader() {
        std::string dir = kPatch;
        sandbox::WriteFile(dir + "/stage2", "new loader\n");
        sandbox::WriteFile(dir + "/GRUB_VER", "GRUB_VERSION=5\n");
        for (const char *name : {"stage2", "GRUB_VER", "vender", "bios.ROM", "afulnx_26_64", "amifldrv_mod64_2_6_32.o",
                                 "amifldrv_mod64_3_2_11.o", "amifldrv_mod64_3_2_40.o", "amifldrv_mod64_3_10_35.o",
                                 "amifldrv_mod64_3_10_77.o", "amifldrv_mod64.o"})
            sandbox::AppendFile(dir + "/checksum.qvel", ManifestLine(dir + "/" + name, name));
    }
    static void PutOldFactoryPartition() {
        sandbox::FormatBootPartition(sandbox::kBoot1);
        sandbox::PutBootFiles(sandbox::kBoot1, {{"GRUB_VER", "GRUB_VERSION=3\n"}, {"boot/grub/stage2", "old loader\n"}});
    }
    static bool FactoryHoldsNewLoader() {
        return sandbox::ReadBootFile(sandbox::kBoot1, "boot/grub/stage2").value_or("") == "new loader\n" &&
               sandbox::ReadBootFile(sandbox::kBoot1, "GRUB_VER").value_or("") == "GRUB_VERSION=5\n";
    }
    // Runs the updater; the hook kills it before tool run `at` (-1: never).
    static int RunKilledAt(int at) {
        sandbox::WriteFile("/run/kill/at", std::to_string(at) + "\n");
        sandbox::WriteFile("/run/kill/count", "0\n");
        sandbox::WriteFile("/run/kill/log", "");
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            char buf[32];
            int n = std::snprintf(buf, sizeof buf, "%d\n", getpid());
            int fd = open("/run/kill/pid", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, buf, n) != n || close(fd) != 0 || chdir("/") != 0) _exit(126);
            char *argv[] = {const_cast<char *>(kProgram), nullptr};
            execv(UPDATER_BIN, argv);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        sandbox::WriteFile("/run/kill/at", "0\n");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static Texts ToolLog() {
        Texts lines;
        std::istringstream in(sandbox::ReadFile("/run/kill/log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // What a restart clears: every mount on the boot mount point.
    static void Restart() {
        while (sandbox::IsMountPoint(kMount)) sandbox::Unmount(kMount);
    }
    // A fresh start for the next kill point: the old sets, the patch as
    // shipped, no leftovers on the volume or the disks.
    static void Fresh() {
        Restart();
        while (sandbox::IsMountPoint("/tmpRoot")) sandbox::Unmount("/tmpRoot");
        PutOldBootSet();
        PutOldFactoryPartition();
        sandbox::RunShell("cd /volume1 && for f in * .[!.]*; do [ \"$f\" = upd@te ] || /run/real/rm -rf \"$f\"; done");
        WritePatch();
        PutFactoryLoader();
        ASSERT_EQ(sandbox::RunShell("printf 'root archive' | /run/real/xz > /volume1/upd@te/hda1.tgz").status, 0);
        sandbox::RemoveAll("/tmp/update.progress");
        sandbox::RemoveAll("/run/kill/fail");
        sandbox::ClearSyslog();
    }
    static std::string State() {
        Files got = OnBoot2();
        if (got == NewBootSet()) return "new set";
        if (got == OldBootSetRestored()) return "old set";
        if (got == OldBootSet()) return "old set + archive";
        return "mixed";
    }
};

TEST_P(FlashKill, KillAtEachStepThenRunTheSamePatchAgain) {
    // A dry run lists the tool runs of the whole upgrade.
    Fresh();
    ASSERT_EQ(RunKilledAt(-1), 0);
    const Texts steps = ToolLog();
    ASSERT_TRUE(FactoryHoldsNewLoader());
    // The install runs from the manifest lines of the kernel to the sync.
    auto first = std::find(steps.begin(), steps.end(), "/bin/grep -i zImage checksum.qvel");
    auto sync = std::find(first, steps.end(), "/bin/sync");
    ASSERT_NE(sync, steps.end());
    const size_t installFrom = first - steps.begin() + 1, installTo = sync - steps.begin() + 1;
    for (const char *later : {"/bin/cp -af stage2", "/bin/cp -rf -- zImage /tmpRoot", "/usr/bin/xz -cd"})
        ASSERT_TRUE(std::any_of(steps.begin(), steps.end(), [&](auto &s) { return s.rfind(later, 0) == 0; }))
            << "the dry run did not reach " << later;

    std::ostringstream table;
    for (size_t at = 1 + GetParam(); at <= steps.size(); at += kShards) {
        SCOPED_TRACE("kill before tool run " + std::to_string(at) + ": " + steps[at - 1]);
        Fresh();
        const int killed = RunKilledAt(static_cast<int>(at));
        EXPECT_EQ(killed, 128 + SIGKILL);
        const bool mountLeft = sandbox::IsMountPoint(kMount);
        // The same patch again, at once: it ends well with the patch's set.
        const int second = RunKilledAt(-1);
        const bool verifies = Verifies(sandbox::kBoot2);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(State(), "new set");
        EXPECT_TRUE(verifies);
        EXPECT_TRUE(FactoryHoldsNewLoader());
        EXPECT_FALSE(sandbox::IsMountPoint(kMount));
        EXPECT_FALSE(sandbox::Exists(kBackup));
        std::string row = "| " + std::to_string(at) + " | " + steps[at - 1] + " | " + std::to_string(killed) + " | " +
                          (mountLeft ? "yes" : "no") + " | " + std::to_string(second) + " | " +
                          (verifies ? "yes" : "no") + " | ";
        // Killed during the install, restarted, and the next install fails:
        // the rollback gives back the last set that verified, byte for byte:
        // the old set, or the new one once the killed run wrote its manifest.
        if (at >= installFrom && at <= installTo) {
            Fresh();
            EXPECT_EQ(RunKilledAt(static_cast<int>(at)), 128 + SIGKILL);
            Restart();
            const std::string left = State();
            const std::string lastVerified = Verifies(sandbox::kBoot2) ? left : "old set";
            EXPECT_NE(lastVerified, "mixed");
            sandbox::WriteFile("/run/kill/fail", std::string(kFailInstall) + "\n");
            const int failed = RunKilledAt(-1);
            EXPECT_EQ(failed, UPDT_EXIT_NO_SPACE);
            EXPECT_EQ(State(), lastVerified) << "left by the killed run: " << left;
            EXPECT_TRUE(Verifies(sandbox::kBoot2));
            row += left + " | " + std::to_string(failed) + ", " + State();
        } else {
            row += "- | -";
        }
        table << row << " |\n";
    }
    std::cout << table.str();
}

INSTANTIATE_TEST_SUITE_P(Points, FlashKill, ::testing::Range(0, kShards));
}  // namespace

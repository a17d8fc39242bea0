// Whole upgrades through the updater binary in the sandbox: the flash stage
// on both vendors' platforms, and its behaviour when the updater is killed
// with SIGKILL before each tool run of the stage and the same patch is run
// again.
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

// SIGKILL before each tool run of the flash stage, then the same patch again.
class FlashKill : public FlashRun {
protected:
    void SetUp() override {
        FlashRun::SetUp();
        sandbox::MakeDirs("/run/kill");
        sandbox::InstallScript(kHook,
                               "at=$(cat /run/kill/at 2>/dev/null || echo 0)\n"
                               "[ \"$at\" = 0 ] && exit 0\n"
                               "n=$(( $(cat /run/kill/count 2>/dev/null || echo 0) + 1 ))\n"
                               "echo $n > /run/kill/count\n"
                               "echo \"$*\" >> /run/kill/log\n"
                               "if [ \"$n\" = \"$at\" ]; then kill -9 $(cat /run/kill/pid); exit 1; fi\n"
                               "exit 0\n");
        for (const char *tool : {"cp", "rm", "grep", "sync", "mkdir", "cksum"}) {
            std::string real = KeepReal(tool);
            sandbox::InstallScript(std::string("/usr/bin/") + tool,
                                   std::string(kHook) + " \"$0\" \"$@\" || exit 1\nexec " + real + " \"$@\"\n");
        }
        PutAmiTools(std::string(kHook) + " \"$0\" \"$@\" || exit 1\n");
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
    // A fresh start for the next kill point: the old set, no leftovers.
    static void Fresh() {
        while (sandbox::IsMountPoint(kMount)) sandbox::Unmount(kMount);
        PutOldBootSet();
        sandbox::RunShell("cd /volume1 && for f in * .[!.]*; do [ \"$f\" = upd@te ] || /run/real/rm -rf \"$f\"; done");
        sandbox::RemoveAll("/tmp/update.progress");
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

TEST_F(FlashKill, KillAtEachStepThenRunTheSamePatchAgain) {
    // A dry run lists the tool runs; the stage's last one is the BIOS step's
    // second key/value read.
    Fresh();
    int dry = RunKilledAt(-1);
    Texts steps = ToolLog();
    size_t last = 0;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].rfind("/bin/get_key_value", 0) == 0 || steps[i].rfind("/usr/bin/get_key_value", 0) == 0)
            last = i + 1;
    ASSERT_GT(last, 10u) << "the dry run (exit " << dry << ") did not reach the BIOS step";

    std::ostringstream table;
    table << "dry run: exit " << dry << ", partition " << State() << "\n";
    table << "| kill before | tool run | mount left | 2nd run: exit, verifies, holds"
             " | 2nd run after a restart (mount gone): exit, verifies, holds |\n";
    for (size_t at = 1; at <= last; ++at) {
        SCOPED_TRACE("kill before tool run " + std::to_string(at));
        std::string row = "| " + std::to_string(at) + " | " + steps[at - 1] + " | ";
        for (bool restart : {false, true}) {
            Fresh();
            EXPECT_EQ(RunKilledAt(static_cast<int>(at)), 128 + SIGKILL);
            bool mountLeft = sandbox::IsMountPoint(kMount);
            if (restart) {
                while (sandbox::IsMountPoint(kMount)) sandbox::Unmount(kMount);
            } else {
                row += std::string(mountLeft ? "yes" : "no") + " | ";
            }
            int second = RunKilledAt(-1);
            EXPECT_LT(second, 128); // the second run ends by itself, whatever it decides
            row += std::to_string(second) + ", " + (Verifies(sandbox::kBoot2) ? "yes" : "no") + ", " + State() + " | ";
        }
        table << row << "\n";
    }
    std::cout << table.str();
    sandbox::WriteFile("/run/kill/table", table.str());
}
}  // namespace

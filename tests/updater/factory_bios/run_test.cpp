// Options -f and -b of the updater binary in the sandbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/bios_tools/bios_tools.hpp"
#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "fixture.hpp"
#include "support/sandbox.hpp"
#include "updater/run_support.hpp"

namespace {
using sandbox::SyslogCount;
using updt_test::ProgressRecord;
using updt_test::RunUpdater;
namespace fb = fakes::bios;

// A std::string copy, because kPatch + "/bios.ROM" does not compile on the fixture's plain
// character pointer.
const std::string kPatch = fbtest::kPatch;

// Each test starts as a single-controller machine that is not the EFI platform, with the checksum,
// key and module tools in place. Tests then override single facts and add a patch of their own.
class UpdtFactoryBiosRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/initrd");
        sandbox::MakeDirs(kPatch);
        fbtest::InstallCksum();
        fbtest::SetEfiPlatform(false);
        fbtest::SetHwVersion("LN7938\n");
        fbtest::SetDualController(false);
        fb::InstallGetKeyValue();
        fb::InstallModuleTools();
    }
    // Lays out a patch whose image carries newId, beside a flash tool that reports oldId as the
    // system's. With 205 and 207 the updater flashes, with 207 and 207 it does not. flashExits are
    // the tool's exit codes for flash runs; a lone 1 fails all three tries.
    static void AmiPatch(int oldId, int newId, std::vector<int> flashExits = {0}) {
        sandbox::WriteFile(kPatch + "/bios.ROM", fb::ImageWithRomId(newId));
        // Every driver object the patch may carry: the kernel decides.
        for (const char *o : {"amifldrv_mod64.o", "amifldrv_mod64_2_6_32.o", "amifldrv_mod64_3_2_11.o",
                              "amifldrv_mod64_3_2_40.o", "amifldrv_mod64_3_10_35.o", "amifldrv_mod64_3_10_77.o"})
            sandbox::WriteFile(kPatch + "/" + o, "driver object\n");
        fb::AmiTool t;
        t.systemRomId = oldId;
        t.flashExits = std::move(flashExits);
        fb::InstallAmiTool(kPatch + "/afulnx_26_64", t);
    }
};

TEST_F(UpdtFactoryBiosRun, BiosOptionFlashesAndExitsZero) {
    AmiPatch(205, 207);
    auto run = RunUpdater({"-b", kPatch});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fb::FlashedRomIds(), std::vector<int>{207});
    EXPECT_EQ(SyslogCount("BIOS upgrade finished!"), 1);
    EXPECT_EQ(ProgressRecord(), "");
}

TEST_F(UpdtFactoryBiosRun, BiosOptionResults) {
    // Status 0 does not mean that a flash took place: an image that is not newer and one for
    // another platform both end with 0 and no flash run. Status 21 covers both the flash that
    // failed three times and the manager's refusal, which comes before any flash run.
    struct Row {
        const char *what;
        int oldId, newId;
        std::vector<int> flashExits;
        bool dual;
        int status;
        int flashRuns;
    } rows[] = {
        {"not newer", 207, 207, {0}, false, 0, 0},
        {"platform mismatch", 199, 201, {0}, false, 0, 0},
        {"three failing tries", 205, 207, {1}, false, 21, 3},
        // Last: the manager's fixture sets the system version to 6.0.
        {"dual-controller model", 205, 207, {0}, true, 0, 1},
        {"dual-controller model, manager refuses", 205, 207, {0}, true, 21, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Neither marker may pass from one row to the next, where the dual setting can differ.
        sandbox::RemoveAll("/tmp/.dualhead");
        sandbox::RemoveAll("/tmp/.not.dualhead");
        if (r.dual) {
            fake_dcha::Prepare();
            sandbox::RemoveAll("/tmp/dcha/bios_upgrade");
            // The expected status chooses the manager's answer: in a dual row 0 means it agrees,
            // and 21 means it exits with 1 and so refuses.
            sandbox::InstallFake(fake_dcha::kTool, {sandbox::FakeAnswer(r.status == 0 ? 0 : 1)});
        }
        fbtest::SetDualController(r.dual);
        AmiPatch(r.oldId, r.newId, r.flashExits);
        sandbox::ClearSyslog();
        auto run = RunUpdater({"-b", kPatch});
        EXPECT_EQ(run.status, r.status);
        int flashes = 0;
        // Only runs with exactly the flash arguments count, so a run of the tool for another
        // purpose does not change the number.
        for (const auto &args : fb::Runs(kPatch + "/afulnx_26_64")) flashes += args == "bios.ROM /p /b /n /x";
        EXPECT_EQ(flashes, r.flashRuns);
        EXPECT_EQ(SyslogCount("fail to upgrade BIOS"), r.status == 21 ? 1 : 0);
        if (r.dual) {
            EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 1);
            EXPECT_EQ(SyslogCount("Failed to notify ha mgr of bios upgrade start"), r.status == 0 ? 0 : 1);
            // Must be gone after the refusal as well as after the finished flash.
            EXPECT_FALSE(sandbox::Exists("/tmp/dcha/bios_upgrade"));
        }
    }
}

TEST_F(UpdtFactoryBiosRun, BiosOptionOnTheEfiPlatformUsesTheInsydeTool) {
    fbtest::SetEfiPlatform(true);
    sandbox::MakeDirs("/lib/modules");
    for (const char *f : {"bios.ROM", "platform.ini", "isfl_drv_x64.ko", "lfdd_drv.ko", "isfl_drv_x64_3_2_40.ko",
                          "lfdd_drv_3_2_40.ko"})
        sandbox::WriteFile(kPatch + "/" + f, f);
    // Exit code 7 of this tool must give status 0, while 3 below must give 21; a plain test for
    // zero would get the first one wrong.
    fb::InstallInsydeTool(kPatch + "/H2OFFT-Lx64", 7);
    auto run = RunUpdater({"-b", kPatch});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fb::Runs(kPatch + "/H2OFFT-Lx64"), std::vector<std::string>{"bios.ROM -BIOS -ALL -N"});
    // The patch carries two pairs of drivers, but only one pair is loaded, and both of its modules
    // are unloaded again.
    EXPECT_EQ(sandbox::FakeCallCount(fb::kInsmod), 2);
    EXPECT_EQ(sandbox::FakeCallCount(fb::kRmmod), 2);

    fb::InstallInsydeTool(kPatch + "/H2OFFT-Lx64", 3);
    run = RunUpdater({"-b", kPatch});
    EXPECT_EQ(run.status, 21);
}

TEST_F(UpdtFactoryBiosRun, FactoryOptionUpdatesAndVerifiesTheLoader) {
    // At this build the loader is replaced because the partition holds GRUB_VERSION=4 and the
    // patch 5. The same build with 5 on both sides is the "nothing to do" row of the next test.
    fbtest::SetBuild(5599);
    fbtest::WriteFactoryPatch(fbtest::FactoryPatch {});
    fbtest::WriteFactoryPartition({{"boot/grub/stage2", "old\n"}, {"GRUB_VER", "GRUB_VERSION=4\n"}});
    auto run = RunUpdater({"-f", kPatch});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(sandbox::ReadBootFile(sandbox::kBoot1, "boot/grub/stage2"), fbtest::FactoryPatch {}.loader);
    EXPECT_EQ(sandbox::ReadBootFile(sandbox::kBoot1, "GRUB_VER"), "GRUB_VERSION=5\n");
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    EXPECT_EQ(ProgressRecord(), "");
}

TEST_F(UpdtFactoryBiosRun, FactoryOptionExitCodes) {
    struct Row {
        const char *what;
        bool withLoader, badLine;
        int build;
        int status;
    } rows[] = {
        {"nothing to do", true, false, 5599, 0},
        {"verification fails five times", true, true, 5598, 21},
        {"update fails inside the loader step", false, false, 5598, 255},  // -1 as exit code
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        fbtest::SetBuild(r.build);
        fbtest::FactoryPatch p;
        p.withLoader = r.withLoader;
        p.badLoaderLine = r.badLine;
        fbtest::WriteFactoryPatch(p);
        // The partition has the same GRUB_VERSION as the patch, so it is the build, 5598 instead
        // of 5599, that takes the last two rows into the update.
        fbtest::WriteFactoryPartition({{"boot/grub/stage2", "old\n"}, {"GRUB_VER", "GRUB_VERSION=5\n"}});
        sandbox::ClearSyslog();
        auto run = RunUpdater({"-f", kPatch});
        EXPECT_EQ(run.status, r.status);
        // Patch and partition both hold 5, so this shows that the file is present and whole after
        // a failure, not which side it came from.
        EXPECT_EQ(sandbox::ReadBootFile(sandbox::kBoot1, "GRUB_VER"), "GRUB_VERSION=5\n");
        EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    }
}
}  // namespace

// BIOS flashing with fake vendor tools, a fake "/bin/get_key_value" and fake
// insmod/rmmod, called in-process from the patch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bios_internal.hpp"
#include "fakes/bios_tools/bios_tools.hpp"
#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "fixture.hpp"
#include "qvel/error.h"
#include "support/sandbox.hpp"
#include "updater/bios.h"
#include "updater/updater.h"

namespace {
using sandbox::SyslogCount;
using Texts = std::vector<std::string>;
namespace fb = fakes::bios;

// Kept as a std::string so that file names can be appended with +. kAmi and kInsyde are built from
// it during static initialisation, which runs from top to bottom within one source file, so it has
// to stay above them.
const std::string kPatch = fbtest::kPatch;
const std::string kAmi = kPatch + "/afulnx_26_64";
const std::string kInsyde = kPatch + "/H2OFFT-Lx64";
// The arguments of one complete AMI update in order: /s reports the running BIOS, /u reports the
// image, and the last call flashes. A test that expects fewer runs is stating at which of these
// steps the updater stopped.
const Texts kFullAmiRun = {"/s", "bios.ROM /u", "bios.ROM /p /b /n /x"};

// Asks the updater's own chooser about the running kernel, so the AMI tests lay out the object
// this host needs instead of assuming a release. The chooser itself is checked by the table in
// factory_bios_pure_test.cpp. Only the object and kind are taken from here; the tool name is fixed
// in kAmi, so these tests need a machine for which the chooser picks the 64-bit tool.
updt::bios::AmiDriver HostDriver() {
    // Zeroed first, so a failing uname would give empty strings and not leftover stack contents.
    struct utsname u {};
    uname(&u);
    return updt::bios::ChooseAmiDriver(u.machine, u.release);
}

std::string Release() {
    struct utsname u {};
    uname(&u);
    return u.release;
}

// The permission bits must match exactly: 0640 passes, 0600 or 0644 does not. Bits above 0777,
// such as setuid or sticky, are masked off and do not count.
bool IsCharDevice(const char *path, unsigned major, unsigned minor) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major &&
           ::minor(st.st_rdev) == minor && (st.st_mode & 0777) == 0640;
}

// Returns the target text as stored in the link, without resolving it, so a relative target
// compares as a bare file name. readlink adds no terminating zero, hence the string is built from
// the returned length. A missing path and a regular file both give "<no link>".
std::string Link(const std::string &path) {
    char buf[512];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "<no link>" : std::string(buf, static_cast<size_t>(n));
}

// Starts each test as an ordinary installed system with one controller and no EFI, which is the
// AMI path. No patch is laid out here: a test calls AmiPatch first and then breaks or changes what
// it wants to examine.
class Bios : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest leave SetUp and skip the test body, so the absolute
        // paths used below, such as /lib/modules and /etc.defaults/VERSION, are never touched
        // outside the sandbox.
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs(kPatch);
        // The updater passes relative names such as bios.ROM and old_bios_ver to its tools, and
        // they resolve only from the patch directory.
        ASSERT_EQ(chdir(kPatch.c_str()), 0);
        fbtest::SetEfiPlatform(false);
        fbtest::SetDualController(false);
        fb::InstallGetKeyValue();
        fb::InstallModuleTools();
        // These flags are globals of the updater and the tests share one process, so a value set
        // by an earlier test would carry over.
        gIsGroupUpdate = 0;
        gIsNetworkInstall = 0;
        sandbox::ClearSyslog();
    }
    // An AMI patch: image, tool and the driver object this kernel needs.
    static void AmiPatch(int imageId, const fb::AmiTool &tool = {}) {
        sandbox::WriteFile(kPatch + "/bios.ROM", fb::ImageWithRomId(imageId));
        sandbox::WriteFile(kPatch + "/" + HostDriver().object, "driver object\n");
        // Table tests call AmiPatch once per row and then compare the runs and flashes of that row
        // alone, so installing the tool has to start those records afresh.
        fb::InstallAmiTool(kAmi, tool);
    }
    // A tool that succeeds at everything and reports the given id for the running BIOS. The
    // image's id is separate and comes from AmiPatch.
    static fb::AmiTool Board(int id) {
        fb::AmiTool t;
        t.systemRomId = id;
        return t;
    }
    // The two files hold the tool's reports while the ids are read from them. They must be gone
    // after failed and refused updates as well as after a flash.
    static void ExpectScratchRemoved() {
        EXPECT_FALSE(sandbox::Exists(kPatch + "/old_bios_ver"));
        EXPECT_FALSE(sandbox::Exists(kPatch + "/new_bios_ver"));
    }
};

TEST_F(Bios, AmiFlashesANewerImage) {
    AmiPatch(207, Board(205));
    EXPECT_EQ(UPDTUpgradeBios(), 1);
    EXPECT_EQ(fb::Runs(kAmi), kFullAmiRun);
    EXPECT_EQ(fb::FlashedRomIds(), std::vector<int>{207});
    // The tool loaded the chosen driver object through the link.
    const std::string object = HostDriver().object;
    // The link is relative, so it compares equal to the bare object name and not to a path under
    // kPatch.
    EXPECT_EQ(Link(kPatch + "/amifldrv_mod.o"), object);
    EXPECT_EQ(fb::DriverLinksAtFlash(), Texts{object});
    auto reads = sandbox::FakeCalls(fb::kGetKeyValue);
    // Fatal, because the next lines index the list. The two reports carry their ids under
    // different keys, so swapping the key names would find no id.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].Args(), (Texts{"old_bios_ver", "System ROM ID"}));
    EXPECT_EQ(reads[1].Args(), (Texts{"new_bios_ver", "ROM File ROM ID"}));
    EXPECT_EQ(SyslogCount("BIOS upgrade finished!"), 1);
    EXPECT_EQ(SyslogCount("Kernel Version: " + Release()), 1);
    EXPECT_TRUE(IsCharDevice("/dev/mem", 1, 1));
    ExpectScratchRemoved();
    // On the AMI path the updater inserts no module itself; it only puts the link in place for the
    // tool.
    EXPECT_EQ(sandbox::FakeCallCount(fb::kInsmod), 0);
}

// An image has to belong to the board's hundred, and outside a group update it must also be newer.
// For example, 208 to 207 is the same hundred but older, so it is flashed only with the group
// flag, while 199 to 201 crosses from 1xx to 2xx and is refused even with it.
TEST_F(Bios, AmiDecisionTable) {
    struct Row {
        int oldId, newId;
        bool group;
        int result;
        const char *line;  // expected log line, or nullptr
    } rows[] = {
        {205, 207, false, 1, nullptr},
        {207, 207, false, 0, nullptr},
        {207, 207, true, 1, nullptr},
        {208, 207, false, 0, nullptr},
        {208, 207, true, 1, nullptr},
        {199, 201, false, 0, "Platform is not matched, don't upgrade BIOS!! old bios 199, new bios 201"},
        {199, 201, true, 0, "Platform is not matched, don't upgrade BIOS!! old bios 199, new bios 201"},
        {305, 207, false, 0, "Platform is not matched, don't upgrade BIOS!! old bios 305, new bios 207"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.oldId) + " -> " + std::to_string(r.newId) + (r.group ? " -g" : ""));
        AmiPatch(r.newId, Board(r.oldId));
        // Boards 100 to 199 read the id of their own image.
        if (r.oldId / 100 == 1) sandbox::WriteFile(kPatch + "/bios100.ROM", fb::ImageWithRomId(r.newId));
        gIsGroupUpdate = r.group ? 1 : 0;
        sandbox::ClearSyslog();
        EXPECT_EQ(UPDTUpgradeBios(), r.result);
        EXPECT_EQ(fb::FlashedRomIds(), r.result == 1 ? std::vector<int>{r.newId} : std::vector<int>{});
        // A refused image still costs two runs, since both reports are needed before the ids can
        // be compared. The third run is the flash.
        EXPECT_EQ(fb::Runs(kAmi).size(), r.result == 1 ? 3u : 2u);
        if (r.line) {
            EXPECT_EQ(SyslogCount(r.line), 1);
        }
        // An image that is merely not newer is turned down without the mismatch line, which tells
        // the two reasons for a 0 result apart.
        if (!r.line && r.result == 0) {
            EXPECT_EQ(SyslogCount("Platform is not matched"), 0);
        }
        ExpectScratchRemoved();
    }
}

// Board 150 finds 207 in bios.ROM and 160 in bios100.ROM. The second replaces the first, and 160
// is newer than 150 within the same hundred, so 160 is flashed. Had 207 been compared, the
// platform rule would have refused it.
TEST_F(Bios, BoardsWithIds100To199TakeTheirOwnImage) {
    AmiPatch(207, Board(150));
    sandbox::WriteFile(kPatch + "/bios100.ROM", fb::ImageWithRomId(160));
    EXPECT_EQ(UPDTUpgradeBios(), 1);
    EXPECT_EQ(fb::FlashedRomIds(), std::vector<int>{160});
    EXPECT_EQ(sandbox::ReadFile(kPatch + "/bios.ROM"), fb::ImageWithRomId(160));
    EXPECT_FALSE(sandbox::Exists(kPatch + "/bios100.ROM"));

    // The board's own image is not newer: nothing flashed.
    AmiPatch(207, Board(160));
    // The flash above used up bios100.ROM by moving it over bios.ROM, so it has to be written
    // again.
    sandbox::WriteFile(kPatch + "/bios100.ROM", fb::ImageWithRomId(160));
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_TRUE(fb::FlashedRomIds().empty());
}

// The missing image is noticed once the old id is known and before the new one is read, hence the
// single /s run. The result is 0, unlike a missing bios.ROM, which gives -1, and the general image
// stays untouched.
TEST_F(Bios, Board100WithoutItsImageIsNotFlashed) {
    AmiPatch(207, Board(100));
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(SyslogCount("Bios upgrade needed file is not exist"), 1);
    EXPECT_EQ(fb::Runs(kAmi), Texts{"/s"});
    EXPECT_EQ(sandbox::ReadFile(kPatch + "/bios.ROM"), fb::ImageWithRomId(207));
    ExpectScratchRemoved();
}

// A skip needs all conditions at once: a network install, a build up to 2378, a listed model and a
// board outside 100 to 199. Each unskipped row breaks just one of them, so a row that fails points
// at its condition.
TEST_F(Bios, SkipListInTheInstaller) {
    struct Row {
        const char *what;
        bool network;
        int build;
        const char *unique;
        int oldId, newId;
        bool skipped;
    } rows[] = {
        {"listed model, old installer", true, 2378, "quarvell_bromolow_kt8075qe+", 205, 207, true},
        {"other listed model", true, 1000, "quarvell_bromolow_kt52740qe+", 205, 207, true},
        {"newer installer", true, 2379, "quarvell_bromolow_kt8075qe+", 205, 207, false},
        {"other model", true, 2000, "quarvell_cedarview_kt8075qe+", 205, 207, false},
        {"installed system", false, 2000, "quarvell_bromolow_kt8075qe+", 205, 207, false},
        {"board 100 is never skipped", true, 2000, "quarvell_bromolow_kt8075qe+", 150, 170, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        AmiPatch(r.newId, Board(r.oldId));
        // Board 150 is compared with its own image, here 170, so the flash is due and only the
        // skip list could prevent it.
        if (r.oldId < 200) sandbox::WriteFile(kPatch + "/bios100.ROM", fb::ImageWithRomId(r.newId));
        fbtest::SetSystemRecord(r.build, r.unique);
        gIsNetworkInstall = r.network ? 1 : 0;
        sandbox::ClearSyslog();
        EXPECT_EQ(UPDTUpgradeBios(), r.skipped ? 0 : 1);
        EXPECT_EQ(SyslogCount("Skip BIOS upgrade, this version will cause Zoduvirad timeout"), r.skipped ? 1 : 0);
        EXPECT_EQ(fb::FlashedRomIds().size(), r.skipped ? 0u : 1u);
    }
    // A record that cannot be read does not stop the flash.
    AmiPatch(207, Board(205));
    // The installer flag is set as well, so the skip check is reached and has to cope with the
    // missing record.
    sandbox::RemoveAll("/etc.defaults/VERSION");
    gIsNetworkInstall = 1;
    EXPECT_EQ(UPDTUpgradeBios(), 1);
}

// Each of the three tool steps gets up to three attempts of its own. The retry line is logged for
// every failed attempt, including the last, so three failures give three retry lines plus one
// failure line and -1. A step that succeeds late carries on as if nothing had happened.
TEST_F(Bios, ToolRunsAreTriedThreeTimes) {
    // Each tool is built by a lambda called on the spot, since a row needs Board(205) with one
    // field changed. The last listed exit code also serves later runs: {1} fails all three
    // attempts, while {1, 1, 0} succeeds on the third.
    struct Row {
        const char *what;
        fb::AmiTool tool;
        int result;
        Texts runs;
        const char *retried;
        int retriedCount;
        const char *failed;  // nullptr: no final failure line
    } rows[] = {
        {"flash fails three times", [] { auto t = Board(205); t.flashExits = {1, 2, 3}; return t; }(), -1,
         {"/s", "bios.ROM /u", "bios.ROM /p /b /n /x", "bios.ROM /p /b /n /x", "bios.ROM /p /b /n /x"},
         "retried to execute afulnx_26_64 bios.ROM", 3, "fail execute afulnx_26_64 bios.ROM"},
        {"flash fails once", [] { auto t = Board(205); t.flashExits = {1, 0}; return t; }(), 1,
         {"/s", "bios.ROM /u", "bios.ROM /p /b /n /x", "bios.ROM /p /b /n /x"},
         "retried to execute afulnx_26_64 bios.ROM", 1, nullptr},
        {"old report fails three times", [] { auto t = Board(205); t.oldReportExits = {1}; return t; }(), -1,
         {"/s", "/s", "/s"}, "retried to get old BIOS version", 3, "failed to get old BIOS version"},
        {"old report fails twice", [] { auto t = Board(205); t.oldReportExits = {1, 1, 0}; return t; }(), 1,
         {"/s", "/s", "/s", "bios.ROM /u", "bios.ROM /p /b /n /x"}, "retried to get old BIOS version", 2, nullptr},
        {"new report fails three times", [] { auto t = Board(205); t.newReportExits = {4}; return t; }(), -1,
         {"/s", "bios.ROM /u", "bios.ROM /u", "bios.ROM /u"}, "retried to get new BIOS version", 3,
         "failed to get new BIOS version"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        AmiPatch(207, r.tool);
        sandbox::ClearSyslog();
        EXPECT_EQ(UPDTUpgradeBios(), r.result);
        EXPECT_EQ(fb::Runs(kAmi), r.runs);
        EXPECT_EQ(SyslogCount(r.retried), r.retriedCount);
        if (r.failed) {
            EXPECT_EQ(SyslogCount(r.failed), 1);
        }
        EXPECT_EQ(SyslogCount("BIOS upgrade finished!"), r.result == 1 ? 1 : 0);
        ExpectScratchRemoved();
    }
}

// The tool exits with success here but prints no id, so the attempt is not repeated and the result
// is 0, not -1. The group flag waives the newer-than rule, yet without an old id the platform
// cannot be matched.
TEST_F(Bios, ReportWithoutARomIdFlashesNothingEvenInAGroupUpdate) {
    auto t = Board(205);
    t.reportIds = false;
    AmiPatch(207, t);
    gIsGroupUpdate = 1;
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(SyslogCount("failed to get old BIOS version"), 1);
    EXPECT_EQ(fb::Runs(kAmi), Texts{"/s"});
    EXPECT_TRUE(fb::FlashedRomIds().empty());
    ExpectScratchRemoved();
}

// The AMI tool works, but its report cannot be read without the helper. This ends as the report
// without an id does, with 0 and no flash.
TEST_F(Bios, KeyValueToolThatCannotRunReadsAsNoId) {
    AmiPatch(207, Board(205));
    sandbox::RemoveAll(fb::kGetKeyValue);
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(SyslogCount("failed to get old BIOS version"), 1);
    EXPECT_TRUE(fb::FlashedRomIds().empty());
}

// Both files are needed, and lacking either is an error with -1. AmiPatch is called again in
// between to bring back the image that the first half removed.
TEST_F(Bios, MissingAmiFiles) {
    const std::string release = Release();
    AmiPatch(207);
    sandbox::RemoveAll(kPatch + "/bios.ROM");
    EXPECT_EQ(UPDTUpgradeBios(), -1);
    EXPECT_EQ(SyslogCount("Bios upgrade needed file is not exist for " + release), 1);

    AmiPatch(207);
    sandbox::RemoveAll(kAmi);
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTUpgradeBios(), -1);
    EXPECT_EQ(SyslogCount("Bios upgrade needed file is not exist for " + release), 1);
    // Neither half got as far as linking the driver object, so a patch that is refused leaves no
    // link behind.
    EXPECT_FALSE(sandbox::Exists(kPatch + "/amifldrv_mod.o"));
}

TEST_F(Bios, OtherKernelsPreferTheSystemsDriverObject) {
    // Only such kernels use the general object amifldrv_mod64.o. On a kernel with its own listed
    // object the file removed below would not be the one needed.
    if (HostDriver().kind != updt::bios::AmiKernel::kOther) GTEST_SKIP() << "kernel has a listed driver object";
    AmiPatch(207, Board(205));
    sandbox::RemoveAll(kPatch + "/amifldrv_mod64.o");
    EXPECT_EQ(UPDTUpgradeBios(), -1);
    EXPECT_EQ(SyslogCount("Bios upgrade needed kernel module is not exist [amifldrv_mod64.o]"), 1);
    EXPECT_TRUE(fb::Runs(kAmi).empty());

    sandbox::WriteFile(kPatch + "/amifldrv_mod64.o", "patch's object\n");
    sandbox::MakeDirs("/lib/modules");
    sandbox::WriteFile("/lib/modules/amifldrv_mod.o", "system object\n");
    // An ordinary file already under the link's name must give way to the link; otherwise the tool
    // would load this stale content.
    sandbox::WriteFile(kPatch + "/amifldrv_mod.o", "stale\n");
    EXPECT_EQ(UPDTUpgradeBios(), 1);
    EXPECT_EQ(Link(kPatch + "/amifldrv_mod64.o"), "/lib/modules/amifldrv_mod.o");
    EXPECT_EQ(Link(kPatch + "/amifldrv_mod.o"), "amifldrv_mod64.o");
    // Reading follows both links, from amifldrv_mod.o to amifldrv_mod64.o and on to the object in
    // /lib/modules. This shows that the system's object won although the patch brought one.
    EXPECT_EQ(sandbox::ReadFile(kPatch + "/amifldrv_mod.o"), "system object\n");
}

// A dual-controller model from 6.0 on with the manager running; its tool
// answers with the given exit code.
void DualControllerManager(int toolExit) {
    fake_dcha::Prepare();
    fbtest::SetDualController(true);
    sandbox::InstallFake(fake_dcha::kTool, {sandbox::FakeAnswer(toolExit)});
}

// True when nobody holds the manager's BIOS lock any more.
bool BiosLockFree() {
    // flock locks belong to the open file description, so this separate open conflicts with a lock
    // still held by the updater even though both run in the same process. A lock leaked by the
    // in-process call therefore shows up here.
    int fd = open("/tmp/dcha/.dcha.lock.upgrade.bios", O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    // LOCK_NB makes a held lock fail at once instead of hanging the test. The close that follows
    // gives up the lock taken here.
    bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return ok;
}

TEST_F(Bios, DualControllerTellsTheManagerAroundTheFlash) {
    DualControllerManager(0);
    AmiPatch(207, Board(205));
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTUpgradeBios(), 1);
    EXPECT_EQ(fb::FlashedRomIds(), std::vector<int>{207});
    auto calls = sandbox::FakeCalls(fake_dcha::kTool);
    // The one tool call belongs to the start of the upgrade. The end is seen only through the
    // removed flag and the released lock.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args(), (Texts{"--set_all_expander_HB_timer", "600"}));
    // The end undid the start: no flag, no lock left behind.
    EXPECT_FALSE(sandbox::Exists("/tmp/dcha/bios_upgrade"));
    EXPECT_TRUE(BiosLockFree());
    EXPECT_EQ(SyslogCount("Failed to notify ha mgr"), 0);
}

// The tool's exit code 1 makes the start fail before any AMI run, not even a version report. The
// start has already left its flag and lock by then, so the end must still run to clear them, and
// it succeeds without calling the tool.
TEST_F(Bios, DualControllerManagerRefusingStopsTheFlashAndIsStillToldTheEnd) {
    DualControllerManager(1);
    AmiPatch(207, Board(205));
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTUpgradeBios(), -1);
    EXPECT_EQ(SyslogCount("Failed to notify ha mgr of bios upgrade start"), 1);
    EXPECT_TRUE(fb::Runs(kAmi).empty());
    EXPECT_TRUE(fb::FlashedRomIds().empty());
    // The end call after the failed start removed the flag and released the lock.
    EXPECT_FALSE(sandbox::Exists("/tmp/dcha/bios_upgrade"));
    EXPECT_TRUE(BiosLockFree());
    EXPECT_EQ(SyslogCount("Failed to notify ha mgr of bios upgrade end"), 0);
}

// With no manager running, the start and the end both fail, each with its own log line, and
// neither gets as far as calling the tool.
TEST_F(Bios, DualControllerWithoutRunningManagerIsNotFlashed) {
    fake_dcha::Prepare({.running = false});
    fbtest::SetDualController(true);
    sandbox::InstallFake(fake_dcha::kTool);
    AmiPatch(207, Board(205));
    sandbox::ClearSyslog();
    EXPECT_EQ(UPDTUpgradeBios(), -1);
    EXPECT_EQ(SyslogCount("Failed to notify ha mgr of bios upgrade start"), 1);
    EXPECT_EQ(SyslogCount("Failed to notify ha mgr of bios upgrade end"), 1);
    EXPECT_TRUE(fb::FlashedRomIds().empty());
    EXPECT_EQ(sandbox::FakeCallCount(fake_dcha::kTool), 0);
}

// The EFI counterpart of the fixture above. It offers both module pairs with distinct contents, so
// a test can tell from the installed file which pair was picked.
class Insyde : public Bios {
protected:
    void SetUp() override {
        Bios::SetUp();
        // Has to follow Bios::SetUp, which switches the platform to non-EFI and creates the patch
        // directory.
        fbtest::SetEfiPlatform(true);
        sandbox::WriteFile(kPatch + "/bios.ROM", "insyde image\n");
        sandbox::WriteFile(kPatch + "/platform.ini", "[platform]\n");
        sandbox::WriteFile(kPatch + "/isfl_drv_x64.ko", "isfl generic\n");
        sandbox::WriteFile(kPatch + "/lfdd_drv.ko", "lfdd generic\n");
        sandbox::WriteFile(kPatch + "/isfl_drv_x64_3_2_40.ko", "isfl 3.2.40\n");
        sandbox::WriteFile(kPatch + "/lfdd_drv_3_2_40.ko", "lfdd 3.2.40\n");
        sandbox::MakeDirs("/lib/modules");
        fb::InstallInsydeTool(kInsyde, 0);
    }
    // Keeps one entry per call, empty for a call without arguments, so the list also shows the
    // number and order of calls. insmod is given a file path and rmmod a module name.
    static Texts ModuleRuns(const char *tool) {
        Texts runs;
        for (const auto &c : sandbox::FakeCalls(tool)) runs.push_back(c.Args().empty() ? "" : c.Args()[0]);
        return runs;
    }
};

// A successful flash returns 0 here, whereas the AMI path returns 1 for a flash and 0 for nothing
// done.
TEST_F(Insyde, FlashesWithItsModules) {
    // The expectations follow the running kernel, so the test passes both on a 3.2.40 release and
    // on others.
    const bool listed = updt::bios::ChooseInsydeModules(Release()).forRelease;
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(fb::Runs(kInsyde), Texts{"bios.ROM -BIOS -ALL -N"});
    EXPECT_EQ(sandbox::FakeCalls(kInsyde)[0].cwd, kPatch);
    // Whichever pair is chosen, it is installed under the general names, so insmod gets the same
    // two paths on every kernel.
    EXPECT_EQ(sandbox::ReadFile("/lib/modules/isfl_drv_x64.ko"), listed ? "isfl 3.2.40\n" : "isfl generic\n");
    EXPECT_EQ(sandbox::ReadFile("/lib/modules/lfdd_drv.ko"), listed ? "lfdd 3.2.40\n" : "lfdd generic\n");
    EXPECT_EQ(SyslogCount("Can't find correct isfl and lfdd driver, insert current isfl and lfdd"), listed ? 0 : 1);
    EXPECT_EQ(ModuleRuns(fb::kInsmod), (Texts{"/lib/modules/isfl_drv_x64.ko", "/lib/modules/lfdd_drv.ko"}));
    EXPECT_EQ(ModuleRuns(fb::kRmmod), (Texts{"isfl_drv", "lfdd_drv"}));
    // The tool ran after both modules were in and before they went out.
    EXPECT_LT(sandbox::FakeCalls(fb::kInsmod)[1].sequence, sandbox::FakeCalls(kInsyde)[0].sequence);
    EXPECT_LT(sandbox::FakeCalls(kInsyde)[0].sequence, sandbox::FakeCalls(fb::kRmmod)[0].sequence);
    EXPECT_TRUE(IsCharDevice("/dev/mem", 1, 1));
    EXPECT_TRUE(IsCharDevice("/dev/isfl", 100, 0));
    // No ids are read on this path, so nothing is compared before the flash.
    EXPECT_TRUE(sandbox::FakeCalls(fb::kGetKeyValue).empty());
    ExpectScratchRemoved();
}

// The differing contents prove that the files were left alone. With nothing to copy there is also
// no choice by release, hence no line about a missing driver.
TEST_F(Insyde, ModulesInPlaceAreNotCopiedAgain) {
    sandbox::WriteFile("/lib/modules/isfl_drv_x64.ko", "installed isfl\n");
    sandbox::WriteFile("/lib/modules/lfdd_drv.ko", "installed lfdd\n");
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(sandbox::ReadFile("/lib/modules/isfl_drv_x64.ko"), "installed isfl\n");
    EXPECT_EQ(SyslogCount("Can't find correct"), 0);
    EXPECT_EQ(fb::Runs(kInsyde).size(), 1u);
}

// Exit codes 5 and 7 count as success along with 0. The neighbouring 1 and 6 fail, as does 127,
// the shell's code for a command it cannot find.
TEST_F(Insyde, ToolExitCodes) {
    for (int code : {0, 5, 7, 1, 6, 127}) {
        SCOPED_TRACE(code);
        fb::InstallInsydeTool(kInsyde, code);
        sandbox::ClearSyslog();
        const bool ok = code == 0 || code == 5 || code == 7;
        EXPECT_EQ(UPDTUpgradeBiosInsyde(), ok ? 0 : -1);
        EXPECT_EQ(SyslogCount("./H2OFFT-Lx64 bios.ROM -BIOS -ALL -N failed!"), ok ? 0 : 1);
        if (!ok) {
            EXPECT_EQ(QLIBCErrGet(), ERR_OP_FAILURE);
        }
    }
}

// A patch without an image is a valid one: the result is 0 and the update goes on. The modules are
// still taken out at the end although none went in, so removal must not depend on insertion.
TEST_F(Insyde, WithoutAnImageNothingIsLoaded) {
    sandbox::RemoveAll(kPatch + "/bios.ROM");
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(SyslogCount("No image provided, skip BIOS updating. System updating sequence continue..."), 1);
    EXPECT_EQ(sandbox::FakeCallCount(fb::kInsmod), 0);
    EXPECT_TRUE(fb::Runs(kInsyde).empty());
    EXPECT_EQ(ModuleRuns(fb::kRmmod), (Texts{"isfl_drv", "lfdd_drv"}));
}

// The rows follow the order of the steps: files, module copy, insertion. In the last one the first
// insmod fails and the second module is not tried, hence a count of 1.
TEST_F(Insyde, FailuresBeforeTheFlash) {
    struct Row {
        const char *what;
        void (*breakIt)();
        const char *line;
        int insmods;
    } rows[] = {
        {"no platform file", [] { sandbox::RemoveAll(kPatch + "/platform.ini"); },
         "Bios upgrade needed file is not exist", 0},
        {"no tool", [] { sandbox::RemoveAll(kInsyde); }, "Bios upgrade needed file is not exist", 0},
        {"no modules directory", [] { sandbox::RemoveAll("/lib/modules"); }, "driver module copy fail", 0},
        {"module not inserted", [] { fb::InstallModuleTools(1, 0); }, "insert module failed!", 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Brings back what the previous row removed and restarts the call records. Without it the
        // rmmod list would grow by two entries with each row.
        SetUp();
        r.breakIt();
        EXPECT_EQ(UPDTUpgradeBios(), -1);
        EXPECT_EQ(SyslogCount(r.line), 1);
        EXPECT_EQ(sandbox::FakeCallCount(fb::kInsmod), r.insmods);
        EXPECT_EQ(sandbox::FakeCallCount(kInsyde), 0);
        EXPECT_EQ(ModuleRuns(fb::kRmmod), (Texts{"isfl_drv", "lfdd_drv"}));
    }
}

// No manager is set up here. An AMI update would end with -1 in that state, but this path does not
// involve the manager and flashes normally.
TEST_F(Insyde, DualControllerSendsNoNotification) {
    fbtest::SetDualController(true);
    EXPECT_EQ(UPDTUpgradeBios(), 0);
    EXPECT_EQ(fb::Runs(kInsyde).size(), 1u);
    EXPECT_EQ(SyslogCount("QVELDCHA"), 0);
    EXPECT_EQ(SyslogCount("Failed to notify ha mgr"), 0);
}
}  // namespace

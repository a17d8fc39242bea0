// The gate's entry points over the upgrading flag, the force file, the verdict
// and the Virtualization tools with their exit codes.
#include <syslog.h>

#include <string>
#include <vector>

#include "ccc_fixture.hpp"
#include "qvel/ccc.h"

namespace ccc_test {
namespace {

// Drives the gate's entry points through tables of cases: hard check, soft check, prepare and
// prepare rollback, then the two flag readers. Apply turns a table row into files and fake tools
// inside the sandbox, the test calls one entry point, and Check compares the result, the tools
// that ran and one log line. Apply has to come before the call, since the gate reads that state
// while it runs. SetUp in CccTest supplies the active cluster and clears the syslog, so a line
// found later belongs to the running case.
constexpr int kAbsent = -100;  // the tool is not installed

// Unreadable writes no version file, so the read fails. The other two stand for builds 23600 and
// 23000, on either side of the built-in floor 23527.
enum class Ver { Compatible, Incompatible, Unreadable };
// Root is the form the gate accepts. With OtherUser and Link the file must be ignored, so that the
// version verdict decides.
enum class Force { None, Root, OtherUser, Link };

// The defaults describe an incompatible version on a three-member cluster whose cluster and guest
// tools answer 0, with neither prepare program present. A row names the fields that differ, in
// declaration order as designated initializers require. kAbsent has to stay apart from the answers
// under test, such as 0, 255 and the killed value.
struct EntryCase {
    const char *name = "";
    bool upgrading = false;
    Force force = Force::None;
    Ver version = Ver::Incompatible;
    int size = 3;  // cluster tool answers; size kAbsent: no cluster tool
    int vmStop = 0;
    int toolPrepare = 0;
    int rollback = 0;
    int guest = 0;
    int prepare1 = kAbsent;
    int prepare2 = kAbsent;
    int result = 0;
    // Compared even when a row leaves it out: an empty list states that no tool may run.
    std::vector<std::string> runs = {};
    const char *log = nullptr;
};

// gtest prints a failing row through this operator, so the report shows its name instead of raw
// bytes.
std::ostream &operator<<(std::ostream &os, const EntryCase &c) { return os << c.name; }

// Returns void because ASSERT_EQ may leave the function in the middle.
void Apply(const EntryCase &c) {
    if (c.upgrading) sandbox::WriteFile(virt::kIncompatibleUpgrading, "");
    switch (c.force) {
    case Force::None:
        break;
    case Force::Root:
        sandbox::WriteFile(virt::kForceIncompatible, "");
        break;
    case Force::OtherUser:
        sandbox::WriteFile(virt::kForceIncompatible, "");
        // Path and content equal the Root case, so the owner is the one difference under test.
        ASSERT_EQ(chown(virt::kForceIncompatible, 1000, 1000), 0);
        break;
    case Force::Link:
        sandbox::WriteFile("/etc/force_target", "");
        // The target exists, so a gate that followed the link would find a force file.
        // ForceLinkIgnored therefore tests the link itself and not a missing target.
        sandbox::Symlink("/etc/force_target", virt::kForceIncompatible);
        break;
    }
    // Ver::Unreadable matches neither condition and leaves the version file out.
    if (c.version == Ver::Compatible) sandbox::WriteFile(kVersion, kCompatibleVersion);
    if (c.version == Ver::Incompatible) sandbox::WriteFile(kVersion, kIncompatibleVersion);
    // Filled by position: cluster size, guest-stop check, prepare, rollback. One tool gives all
    // four answers, so kAbsent in size takes the other three away too.
    if (c.size != kAbsent) virt::InstallClusterTool({c.size, c.vmStop, c.toolPrepare, c.rollback});
    if (c.guest != kAbsent) virt::InstallGuestTool(c.guest);
    if (c.prepare1 != kAbsent) virt::InstallPrepareProgram(virt::kPrepareFirst, c.prepare1);
    if (c.prepare2 != kAbsent) virt::InstallPrepareProgram(virt::kPrepareSecond, c.prepare2);
}

class EntryTest : public CccTest, public ::testing::WithParamInterface<EntryCase> {
protected:
    void Check(int result) {
        const EntryCase &c = GetParam();
        EXPECT_EQ(result, c.result);
        // Vector equality covers order and number, so an extra, missing or swapped tool call fails
        // the case.
        EXPECT_EQ(virt::Runs(), c.runs);
        // The upgrading rows use Ver::Unreadable, where reading the version would log this text.
        // Its absence shows that the flag ended the call before the version was looked at.
        if (c.upgrading) {
            EXPECT_FALSE(sandbox::SyslogContains("Get buildnumber fail")) << "read the version";
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(sandbox::SyslogContains(c.log)) << "missing log: " << c.log;
        }
    }
};

// A generic lambda, so it serves EntryCase and FlagCase alike. gtest needs test names that are
// unique within a suite and made of letters, digits or underscores, so row names must keep to
// that.
auto Name = [](const auto &info) { return std::string(info.param.name); };

// These texts must match what virt::Runs() returns word for word: a short tool name, then its
// argument.
const char *kSize = "tool --cluster-size";
const char *kVmStop = "tool --is-all-vm-stop-in-cluster";
const char *kGuestStop = "guest -S";

// ---- hard check ----
class HardCheck : public EntryTest {};
// The upgrading flag ends the check with 0. Otherwise an accepted force file or an incompatible
// version leads to the cluster size, where 1 and 255 give 0, and 0 gives -1. For other sizes the
// tool is asked whether the guests have stopped: 0 and 255 pass, 1 means an unhealthy cluster, 2
// means running guests, and an unknown code gives -1.
TEST_P(HardCheck, Result) {
    Apply(GetParam());
    Check(CCCHostUpgradePreHardCheck());
}
// A killed tool reads as -1. As a size that is none of 0, 1 and 255, so SizeKilledGoesOn continues
// to the guest question and passes there; as the guest answer it is an unknown code, so
// VmStopKilled gets -1. A tool that cannot be executed counts as an old package, yet its run list
// is empty because the fake never started. UnreadableWithForceSingleHost gets 0 where
// VersionUnreadable gets -1, because the force file settles the verdict without a version.
INSTANTIATE_TEST_SUITE_P(
    Ccc, HardCheck,
    ::testing::Values(
        EntryCase{.name = "AlreadyUpgradingReadsNothing", .upgrading = true, .version = Ver::Unreadable,
                  .result = 0, .log = "Cluster is already under incompatible upgrading during pre-hardcheck"},
        EntryCase{.name = "Compatible", .version = Ver::Compatible, .result = 0},
        EntryCase{.name = "VersionUnreadable", .version = Ver::Unreadable, .result = -1,
                  .log = "Failed to check compatible version [1]"},
        EntryCase{.name = "UnreadableWithForceSingleHost", .force = Force::Root, .version = Ver::Unreadable,
                  .size = 1, .result = 0, .runs = {kSize}, .log = "New version NXM is INCOMPATIBLE"},
        EntryCase{.name = "CompatibleWithForce", .force = Force::Root, .version = Ver::Compatible, .size = 1,
                  .result = 0, .runs = {kSize}},
        EntryCase{.name = "ForceOfOtherUserIgnored", .force = Force::OtherUser, .version = Ver::Compatible,
                  .result = 0},
        EntryCase{.name = "ForceLinkIgnored", .force = Force::Link, .version = Ver::Compatible, .result = 0},
        EntryCase{.name = "NoClusterTool", .size = kAbsent, .result = -1},
        EntryCase{.name = "SingleHost", .size = 1, .result = 0, .runs = {kSize}},
        EntryCase{.name = "OldPackageSize", .size = 255, .result = 0, .runs = {kSize},
                  .log = "Old package version, skip check cluster size"},
        EntryCase{.name = "SizeFailed", .size = 0, .result = -1, .runs = {kSize},
                  .log = "Failed to check cluster size"},
        EntryCase{.name = "ToolNotExecutableReadsAsOld", .size = virt::kNotExecutable, .result = 0},
        EntryCase{.name = "AllStopped", .size = 3, .vmStop = 0, .result = 0, .runs = {kSize, kVmStop},
                  .log = "Cluster has 3 member, need to check all vm stop"},
        EntryCase{.name = "NotHealthy", .vmStop = 1, .result = 1, .runs = {kSize, kVmStop},
                  .log = "Cluster is not health during precheck"},
        EntryCase{.name = "GuestsRunning", .vmStop = 2, .result = 2, .runs = {kSize, kVmStop},
                  .log = "Some vm are still running during precheck"},
        EntryCase{.name = "OldPackageVmStop", .vmStop = 255, .result = 0, .runs = {kSize, kVmStop},
                  .log = "Old package version, skip check all vm stop"},
        EntryCase{.name = "UnknownVmStop", .vmStop = 3, .result = -1, .runs = {kSize, kVmStop},
                  .log = "Unknown error 3 during precheck vm stop"},
        EntryCase{.name = "SizeKilledGoesOn", .size = virt::kKilled, .vmStop = 0, .result = 0,
                  .runs = {kSize, kVmStop}, .log = "Cluster has -1 member, need to check all vm stop"},
        EntryCase{.name = "VmStopKilled", .vmStop = virt::kKilled, .result = -1, .runs = {kSize, kVmStop},
                  .log = "Unknown error -1 during precheck vm stop"}),
    Name);

// ---- soft check ----
class SoftCheck : public EntryTest {};
// The soft check asks for the size and not for stopped guests. Result 1 is a warning, given for
// several members and also for a failed (0) or killed size query. An old package (255) gives -1
// here, while the hard check lets it pass with 0.
TEST_P(SoftCheck, Result) {
    Apply(GetParam());
    Check(CCCHostUpgradePreSoftCheck());
}
// UnreadableWithForce traced: the force file replaces the unreadable verdict, the tool answers 4,
// which is none of 0, 1 and 255, so the result is 1 and the log names 4 members. Without the force
// file the same version ends in -1 before any tool runs.
INSTANTIATE_TEST_SUITE_P(
    Ccc, SoftCheck,
    ::testing::Values(
        EntryCase{.name = "AlreadyUpgrading", .upgrading = true, .version = Ver::Unreadable, .result = 0,
                  .log = "Cluster is already under incompatible upgrading during pre-softcheck"},
        EntryCase{.name = "Compatible", .version = Ver::Compatible, .result = 0},
        EntryCase{.name = "VersionUnreadable", .version = Ver::Unreadable, .result = -1,
                  .log = "Failed to check compatible version [1]"},
        EntryCase{.name = "UnreadableWithForce", .force = Force::Root, .version = Ver::Unreadable, .size = 4,
                  .result = 1, .runs = {kSize}, .log = "Cluster has 4 member, need to softcheck"},
        EntryCase{.name = "NoClusterTool", .size = kAbsent, .result = -1},
        EntryCase{.name = "SingleHost", .size = 1, .result = 0, .runs = {kSize}},
        EntryCase{.name = "OldPackage", .size = 255, .result = -1, .runs = {kSize},
                  .log = "Old package version, skip softcheck cluster size"},
        EntryCase{.name = "SizeFailedWarns", .size = 0, .result = 1, .runs = {kSize},
                  .log = "Failed to softcheck cluster size"},
        EntryCase{.name = "SizeKilledWarns", .size = virt::kKilled, .result = 1, .runs = {kSize}},
        EntryCase{.name = "MembersWarn", .size = 3, .result = 1, .runs = {kSize},
                  .log = "Cluster has 3 member, need to softcheck"},
        // As in the hard check, the force file wins over a compatible verdict.
        EntryCase{.name = "CompatibleWithForce", .force = Force::Root, .version = Ver::Compatible, .size = 3,
                  .result = 1, .runs = {kSize}}),
    Name);

// ---- prepare ----
class Prepare : public EntryTest {};
// A compatible version or a single host ends in a guest shutdown and 0, whatever becomes of the
// guest tool. Otherwise size 0 gives -1, and larger sizes go on to the first program present:
// first place, second place, then the cluster tool. Its exit code becomes the result; 4 stands for
// a killed program or none to run.
TEST_P(Prepare, Result) {
    Apply(GetParam());
    Check(CCCHostUpgradePrepare());
}
// Unlike the two checks, prepare goes on without a cluster tool: it skips the size query and runs
// prepare1. FirstPlaceWins installs both programs with answers 2 and 0; result 2 and a single
// prepare run show that the second is no fallback for a failing first. PrepareNotExecutable gives
// 255 and not 4, since a failed exec ends as an exit code and not as a kill.
INSTANTIATE_TEST_SUITE_P(
    Ccc, Prepare,
    ::testing::Values(
        EntryCase{.name = "AlreadyUpgrading", .upgrading = true, .version = Ver::Unreadable, .result = 1,
                  .log = "Cluster is already under incompatible upgrading..."},
        EntryCase{.name = "CompatibleShutsGuestsDown", .version = Ver::Compatible, .result = 0,
                  .runs = {kGuestStop}, .log = "New version NXM is compatible with current cluster"},
        EntryCase{.name = "GuestToolFailureIsNotLooked", .version = Ver::Compatible, .guest = 9, .result = 0,
                  .runs = {kGuestStop}},
        EntryCase{.name = "GuestToolKilled", .version = Ver::Compatible, .guest = virt::kKilled, .result = 0,
                  .runs = {kGuestStop}, .log = "Failed to shutdown guests before upgrading"},
        EntryCase{.name = "GuestToolMissing", .version = Ver::Compatible, .guest = kAbsent, .result = 0,
                  .log = "Failed to exec /var/packages/Virtualization/target/bin/qvelcccguest, file not exist"},
        EntryCase{.name = "VersionUnreadable", .version = Ver::Unreadable, .result = -1,
                  .log = "Failed to check compatible version"},
        EntryCase{.name = "SingleHostShutsGuestsDown", .size = 1, .prepare1 = 0, .result = 0,
                  .runs = {kSize, kGuestStop}, .log = "New version NXM is incompatible but is in single host mode"},
        EntryCase{.name = "SizeFailed", .size = 0, .prepare1 = 0, .result = -1, .runs = {kSize},
                  .log = "Failed to check cluster size"},
        EntryCase{.name = "OldPackageGoesOnToPrepare", .size = 255, .prepare1 = 0, .result = 0,
                  .runs = {kSize, "prepare1"}, .log = "CCC upgrade prepare success"},
        EntryCase{.name = "FirstPlaceWins", .size = 3, .prepare1 = 2, .prepare2 = 0, .result = 2,
                  .runs = {kSize, "prepare1"}, .log = "CCC upgrade prepare result[2]"},
        EntryCase{.name = "SecondPlace", .size = 3, .prepare2 = 3, .result = 3, .runs = {kSize, "prepare2"},
                  .log = "Cluster has 3 member, need to do upgrade prepare"},
        EntryCase{.name = "ClusterToolPrepares", .size = 3, .toolPrepare = 5, .result = 5,
                  .runs = {kSize, "tool --nxm-upgrade-prepare"}},
        EntryCase{.name = "WithForceOnCompatible", .force = Force::Root, .version = Ver::Compatible, .size = 2,
                  .toolPrepare = 0, .result = 0, .runs = {kSize, "tool --nxm-upgrade-prepare"}},
        EntryCase{.name = "NoClusterToolGoesOnToPrepare", .size = kAbsent, .prepare1 = 0, .result = 0,
                  .runs = {"prepare1"}, .log = "CCC upgrade prepare success"},
        EntryCase{.name = "NothingToRun", .size = kAbsent, .result = 4,
                  .log = "Failed to find upgrade prepare binary"},
        EntryCase{.name = "PrepareKilled", .size = 3, .prepare1 = virt::kKilled, .result = 4,
                  .runs = {kSize, "prepare1"}, .log = "CCC upgrade prepare failed"},
        EntryCase{.name = "PrepareNotExecutable", .size = 3, .prepare1 = virt::kNotExecutable, .result = 255,
                  .runs = {kSize}, .log = "CCC upgrade prepare result[255]"}),
    Name);

// ---- rollback ----
class Rollback : public EntryTest {};
// Rollback goes straight to the cluster tool; no size query comes before it, although the rows
// keep the default of three members.
TEST_P(Rollback, Result) {
    Apply(GetParam());
    Check(CCCUpgradePrepareRollback());
}
// The result tells whether the tool ran to its end, not what it answered: exit code 7 still gives
// 0 and logs result[0], while a killed or absent tool gives -1.
INSTANTIATE_TEST_SUITE_P(
    Ccc, Rollback,
    ::testing::Values(
        EntryCase{.name = "NoClusterTool", .size = kAbsent, .result = -1,
                  .log = "Failed to exec /var/packages/Virtualization/target/bin/qvelccctool, file not exist"},
        EntryCase{.name = "Success", .rollback = 0, .result = 0, .runs = {"tool --nxm-upgrade-prepare-rollback"},
                  .log = "CCC upgrade prepare rollback result[0]"},
        EntryCase{.name = "ExitCodeNotJudged", .rollback = 7, .result = 0,
                  .runs = {"tool --nxm-upgrade-prepare-rollback"}, .log = "CCC upgrade prepare rollback result[0]"},
        EntryCase{.name = "Killed", .rollback = virt::kKilled, .result = -1,
                  .runs = {"tool --nxm-upgrade-prepare-rollback"}, .log = "CCC upgrade prepare rollback failed"}),
    Name);

// A table row can check one log line, so the pair of messages for this path needs its own test.
// CccTest installs no tools, which leaves prepare with nothing to run.
TEST_F(CccTest, NothingToRunLogsBothFailures) {
    sandbox::WriteFile(kVersion, kIncompatibleVersion);
    EXPECT_EQ(CCCHostUpgradePrepare(), CCC_PREPARE_NO_PROGRAM);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to find upgrade prepare binary"));
    EXPECT_TRUE(sandbox::SyslogContains("CCC upgrade prepare failed"));
}

// Size 1 takes the short path through prepare, size query and then guest shutdown, so the cluster
// tool is called exactly once.
TEST_F(CccTest, ToolsRunWithOneArgumentAndDefaultPreparations) {
    sandbox::WriteFile(kVersion, kIncompatibleVersion);
    virt::InstallClusterTool({.clusterSize = 1});
    virt::InstallGuestTool(0);
    ASSERT_EQ(CCCHostUpgradePrepare(), 0);
    auto calls = sandbox::FakeCalls(virt::kClusterTool);
    // Fatal on a mismatch, because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args(), std::vector<std::string>{"--cluster-size"});
    EXPECT_EQ(calls[0].cwd, "/");
    // rfind with position 0 is a starts-with test: an environment entry other than PATH fails, so
    // nothing else of the caller's environment may reach the tool.
    for (const auto &e : calls[0].env) EXPECT_EQ(e.rfind("PATH=", 0), 0u) << e;
    EXPECT_TRUE(sandbox::SyslogContains("ccc_"));  // the gate's own "file:line " prefix
}

// ---- running and upgrading flags ----
struct FlagCase {
    const char *name = "";
    const char *cccinfo;  // null: no file
    BOOL running;
};
std::ostream &operator<<(std::ostream &os, const FlagCase &c) { return os << c.name; }
class IsRunning : public CccTest, public ::testing::WithParamInterface<FlagCase> {};
TEST_P(IsRunning, Result) {
    // Clears whatever SetUp left at this path, so that the NoFile row really runs without the
    // file.
    sandbox::RemoveAll(virt::kCccInfo);
    if (GetParam().cccinfo != nullptr) sandbox::WriteFile(virt::kCccInfo, GetParam().cccinfo);
    EXPECT_EQ(CCCIsRunning(), GetParam().running);
}
// Quotes and letter case around yes do not matter. A missing key or file counts as not running and
// is no error.
INSTANTIATE_TEST_SUITE_P(Ccc, IsRunning,
                         ::testing::Values(FlagCase{"Yes", "runccc=yes\n", TRUE},
                                           FlagCase{"QuotedUpper", "runccc=\"YES\"\n", TRUE},
                                           FlagCase{"No", "runccc=no\n", FALSE},
                                           FlagCase{"KeyMissing", "other=yes\n", FALSE},
                                           FlagCase{"NoFile", nullptr, FALSE}),
                         Name);

// Existence alone is not enough: a directory at the path must not count. The directory is removed
// before the file can take its place, and the empty file shows that content plays no part.
TEST_F(CccTest, IncompatibleUpgradingNeedsARegularFile) {
    EXPECT_FALSE(CCCIsIncompatibleUpgrading());
    sandbox::MakeDirs(virt::kIncompatibleUpgrading);
    EXPECT_FALSE(CCCIsIncompatibleUpgrading());
    sandbox::RemoveAll(virt::kIncompatibleUpgrading);
    sandbox::WriteFile(virt::kIncompatibleUpgrading, "");
    EXPECT_TRUE(CCCIsIncompatibleUpgrading());
}

}  // namespace
}  // namespace ccc_test

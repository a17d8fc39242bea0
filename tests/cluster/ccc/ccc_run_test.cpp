// Whole runs of the updater binary with the virtual-machine cluster active:
// each prepare result gives its exit code and its failure record in stage A.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/virtualization/virtualization.hpp"
#include "support/sandbox.hpp"
#include "updater/run_support.hpp"

namespace {
namespace virt = fakes::virt;
using Texts = std::vector<std::string>;

constexpr const char *kVolume = "/volume1";
constexpr const char *kPatch = "/volume1/upd@te";
constexpr const char *kProgram = "/volume1/upd@te/updater";
// A version the default floor calls incompatible: the gate asks the cluster.
constexpr const char *kIncompatibleVersion = "buildnumber=\"23000\"\nsmallfixnumber=\"0\"\n";

constexpr int kAbsent = -100;

class CccRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/initrd");
        sandbox::InstallFake("/usr/bin/umount");
        // A group run skips the analysis; without a flash stage the run goes
        // from the cluster step straight on to the enclosure stage.
        sandbox::MakeDirs(kPatch);
        sandbox::WriteFile(std::string(kPatch) + "/noflashupdate", "");
        sandbox::WriteFile("/etc.defaults/VERSION", kIncompatibleVersion);
        sandbox::MakeDirs("/usr/qvel/etc/ccc");
        virt::SetClusterActive(true);
        virt::InstallGuestTool(0);
    }

    static updt_test::UpdaterRun Run() {
        updt_test::UpdaterOptions opts;
        opts.argv0 = kProgram;
        return updt_test::RunUpdater({"-g", "-v", kVolume}, opts);
    }
    static bool StageARecord(int code) {
        return updt_test::ProgressRecord().rfind("A:-" + std::to_string(code) + ":", 0) == 0;
    }
};

struct RunCase {
    const char *name;
    int clusterSize;
    int prepare;  // exit code of the first prepare program, or kAbsent
    int exitCode;
    Texts runs;
};
std::ostream &operator<<(std::ostream &os, const RunCase &c) { return os << c.name; }

class CccRunTable : public CccRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CccRunTable, PrepareResultGivesExitCode) {
    const RunCase &c = GetParam();
    virt::InstallClusterTool({.clusterSize = c.clusterSize, .prepare = 9});
    if (c.prepare != kAbsent) virt::InstallPrepareProgram(virt::kPrepareFirst, c.prepare);
    auto run = Run();
    EXPECT_EQ(run.status, c.exitCode);
    EXPECT_TRUE(StageARecord(c.exitCode)) << updt_test::ProgressRecord();
    EXPECT_EQ(virt::Runs(), c.runs);
    EXPECT_TRUE(sandbox::SyslogContains("fail to analyze ccc, error = " + std::to_string(c.exitCode)));
    auto log = updt_test::UpdateLogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Failed to accomplish the update! (errno = " + std::to_string(c.exitCode) + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Ccc, CccRunTable,
    ::testing::Values(RunCase{"GuestsStillRunIs56", 3, 2, 56, {"tool --cluster-size", "prepare1"}},
                      RunCase{"ThreeIs58", 3, 3, 58, {"tool --cluster-size", "prepare1"}},
                      RunCase{"OtherCodeIs57", 3, 7, 57, {"tool --cluster-size", "prepare1"}},
                      RunCase{"PrepareKilledIs57", 3, virt::kKilled, 57, {"tool --cluster-size", "prepare1"}},
                      RunCase{"ClusterSizeFailedIs57", 0, 0, 57, {"tool --cluster-size"}},
                      RunCase{"ClusterToolPrepareCode", 3, kAbsent, 57,
                              {"tool --cluster-size", "tool --nxm-upgrade-prepare"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Results 0 and 1 let the run go on: it stops later, at the enclosure stage.
TEST_F(CccRun, ReadyAndAlreadyPreparedGoOn) {
    for (int prepare : {0, 1}) {
        SCOPED_TRACE(prepare);
        virt::InstallClusterTool({.clusterSize = 3});
        virt::InstallPrepareProgram(virt::kPrepareFirst, prepare);
        sandbox::ClearSyslog();
        auto run = Run();
        EXPECT_NE(run.status, 56);
        EXPECT_NE(run.status, 57);
        EXPECT_NE(run.status, 58);
        EXPECT_EQ(virt::Runs(), (Texts{"tool --cluster-size", "prepare1"}));
        EXPECT_FALSE(sandbox::SyslogContains("fail to analyze ccc"));
    }
}

TEST_F(CccRun, CompatibleVersionShutsGuestsDownAndGoesOn) {
    sandbox::WriteFile("/etc.defaults/VERSION", "buildnumber=\"24000\"\n");
    virt::InstallClusterTool({.clusterSize = 3});
    auto run = Run();
    EXPECT_NE(run.status, 57);
    EXPECT_EQ(virt::Runs(), Texts{"guest -S"});
}

// The gate is not consulted when two-node HA runs or the cluster is off.
TEST_F(CccRun, GateSkippedWhenHaRunsOrClusterIsOff) {
    virt::InstallClusterTool({.clusterSize = 0});
    sandbox::WriteFile("/tmp/.ha.running", "");
    auto run = Run();
    EXPECT_NE(run.status, 57);
    EXPECT_EQ(virt::Runs(), Texts{});

    sandbox::RemoveAll("/tmp/.ha.running");
    virt::SetClusterActive(false);
    run = Run();
    EXPECT_NE(run.status, 57);
    EXPECT_EQ(virt::Runs(), Texts{});
}

// Another user's "/tmp/.ha.running" does not switch the gate off.
TEST_F(CccRun, ForeignHaFlagDoesNotSkipTheGate) {
    virt::InstallClusterTool({.clusterSize = 3});
    virt::InstallPrepareProgram(virt::kPrepareFirst, 2);
    sandbox::WriteFile("/tmp/.ha.running", "");
    ASSERT_EQ(chown("/tmp/.ha.running", 1000, 1000), 0);
    EXPECT_EQ(Run().status, 56);
}

}  // namespace

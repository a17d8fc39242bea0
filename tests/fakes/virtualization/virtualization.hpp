// Fakes of the Virtualization package's cluster tool, guest tool and
// upgrade-prepare programs, for tests inside the appliance sandbox. They
// answer by exit code only, as the gate reads them.
#pragma once

#include <string>
#include <vector>

namespace fakes::virt {
inline constexpr const char *kClusterTool = "/var/packages/Virtualization/target/bin/qvelccctool";
inline constexpr const char *kGuestTool = "/var/packages/Virtualization/target/bin/qvelcccguest";
inline constexpr const char *kPrepareFirst = "/usr/qvel/bin/qvelcccupgradeprepare";
inline constexpr const char *kPrepareSecond = "/var/packages/Virtualization/target/bin/qvelcccupgradeprepare";
inline constexpr const char *kCccInfo = "/usr/qvel/etc/ccc/cccinfo.conf";
inline constexpr const char *kIncompatibleUpgrading = "/usr/qvel/etc/ccc/incompatible.upgrading";
inline constexpr const char *kForceIncompatible = "/tmp/.ccc.force.incompatible.upgrade";
inline constexpr const char *kCompatOverride = "/tmp/ccc.compatibility.record.overwrite.qc";

// Pseudo exit codes of an answer.
inline constexpr int kKilled = -1;         // the tool dies by SIGKILL
inline constexpr int kNotExecutable = -2;  // a regular file that cannot be run

// Exit code of the cluster tool for each option; any other option exits 99.
struct ClusterTool {
    int clusterSize = 1;
    int allVmStop = 0;
    int prepare = 0;
    int rollback = 0;
};
void InstallClusterTool(const ClusterTool &answers);
void InstallGuestTool(int exitCode = 0);
// At kPrepareFirst or kPrepareSecond.
void InstallPrepareProgram(const std::string &path, int exitCode);

// "runccc" in the cluster's information file.
void SetClusterActive(bool active);

// Every run of the fakes above, in call order: "tool --cluster-size",
// "tool --is-all-vm-stop-in-cluster", "guest -S", "prepare1" (first place),
// "prepare2" (second place).
std::vector<std::string> Runs();
}  // namespace fakes::virt

// Paths, tool runs and the credential raise shared by the gate's entry points.
#pragma once
#include <sys/types.h>

#include <optional>

#include "qvel/ccc.h"
#include "qvel/support/log.hpp"

namespace qvel_ccc {
inline constexpr char kCccInfo[] = "/usr/qvel/etc/ccc/cccinfo.conf";
inline constexpr char kIncompatibleUpgrading[] = "/usr/qvel/etc/ccc/incompatible.upgrading";
inline constexpr char kForceIncompatible[] = "/tmp/.ccc.force.incompatible.upgrade";
inline constexpr char kCompatOverride[] = "/tmp/ccc.compatibility.record.overwrite.qc";
inline constexpr char kVersionFile[] = "/etc.defaults/VERSION";
inline constexpr char kClusterTool[] = "/var/packages/Virtualization/target/bin/qvelccctool";
inline constexpr char kGuestTool[] = "/var/packages/Virtualization/target/bin/qvelcccguest";
inline constexpr char kPrepareFirst[] = "/usr/qvel/bin/qvelcccupgradeprepare";
inline constexpr char kPrepareSecond[] = "/var/packages/Virtualization/target/bin/qvelcccupgradeprepare";

// Exit codes of the cluster tool's "--cluster-size" and "--is-all-vm-stop-in-cluster".
inline constexpr int kSizeFailed = 0;
inline constexpr int kSizeSingleHost = 1;
inline constexpr int kToolTooOld = 255;
inline constexpr int kAllStopped = 0;
inline constexpr int kNotHealthy = 1;
inline constexpr int kSomeRunning = 2;

// A regular file at path (links followed).
bool Present(const char *path);

// The force file counts only as root's own regular file: /tmp is world-writable.
bool ForceIncompatible();

// Runs the tool with at most one argument and the default child preparations:
// its exit code, or -1 when no child ran or it was killed.
int RunTool(const char *path, const char *arg = nullptr);

// The version step both pre-checks start with: the result when it settles the
// check (already upgrading or compatible: pass; no verdict: error), nullopt
// when the new version is incompatible, or forced so, and the cluster itself
// must be asked. `phase` names the check in the log.
std::optional<CCC_CHECK_RESULT> PreCheckByVersion(const char *phase);

// Raises the effective user and group to root for its lifetime, restores them
// after; failures are logged and the guarded read runs anyway.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

private:
    uid_t savedUid_;
    gid_t savedGid_;
};
}  // namespace qvel_ccc

// Running the cluster manager's tools: argument vectors only, never a shell,
// so resource and host names from the configuration stay single arguments.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "qvel/ha.h"
#include "qvel/proc.h"

namespace qvel_ha {

inline constexpr char kCibadmin[] = "/var/packages/Fenwaro/target/usr/bin/cibadmin";
inline constexpr char kCrmResource[] = "/var/packages/Fenwaro/target/usr/bin/crm_resource";
inline constexpr char kCrm[] = "/var/packages/Fenwaro/target/usr/bin/crm";
inline constexpr char kCrmNode[] = "/var/packages/Fenwaro/target/usr/bin/crm_node";
inline constexpr char kCorosyncObjctl[] = "/var/packages/Fenwaro/target/usr/bin/corosync-objctl";
inline constexpr char kIpAgent[] = "/var/packages/Fenwaro/target/lib/ocf/resource.d/quarvell/IPaddr2";
inline constexpr int kCrmLockType = 10;
inline constexpr int kCrmLockTries = 10;
inline constexpr int kXpathSize = 1024;

using Argv = std::initializer_list<const char *>;

// A null-terminated vector whose storage lives as long as the object.
class ArgVector {
public:
    ArgVector(Argv args);
    char *const *get() { return ptrs_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

// Run with waiting, standard streams on /dev/null, environment inherited:
// the exit code, or -1. The first word is the tool's path.
int RunTool(Argv args);
// Run with the default preparations (environment reduced to PATH); the
// arguments follow the tool's path.
template <typename... A>
int RunToolDefault(const char *tool, A... args) {
    return QLIBCProcExecl(tool, SPAWN_DEFAULT, static_cast<const char *>(args)..., static_cast<char *>(nullptr));
}
// Lines of the tool's output; false on a failed start or read. status gets
// the raw wait status (or -1).
bool ReadToolLines(Argv args, std::vector<std::string> &lines, int &status);

// HA resource lock 10 for one crm operation; a lock not taken is logged by
// the caller and the operation goes on without it.
class CrmLock {
public:
    CrmLock() : ok_(HAResourceLock(&holder_, kCrmLockType, kCrmLockTries) == 0) {}
    ~CrmLock() {
        if (holder_ != nullptr) HAResourceUnlock(&holder_);
    }
    CrmLock(const CrmLock &) = delete;
    CrmLock &operator=(const CrmLock &) = delete;
    bool ok() const { return ok_; }

private:
    FILE *holder_ = nullptr;
    bool ok_;
};

// HACrmRetryCheck with a vector written in place.
int RetryCheck(const char *name, int (*check)(const char *), bool expected, Argv args);

// Host name of a node into 64 bytes; false when there is none.
bool NodeHost(HA_NODE_TYPE node, char (&host)[64]);

// Sleep of the wrappers' waits.
void WaitSeconds(unsigned seconds);

}  // namespace qvel_ha

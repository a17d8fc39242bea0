// The floating address resource "IP".
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ha_crm_internal.hpp"
#include "ha_internal.hpp"
#include "qvel/support/flag_file.hpp"

using namespace qvel_ha;

namespace {
constexpr char kSkipHostnameFlag[] = "/tmp/ha/skip_change_ha_hostname";
}

// Writes the is-managed attribute and repeats until HACrmIsResourceManaged agrees. Returns 0
// however the retries end.
int HACrmSetIPManaged(int managed) {
    CrmLock lock;
    if (!lock.ok()) HA_ERR("Failed to lock file for operating %s", "IP");
    RetryCheck("IP", HACrmIsResourceManaged, managed != 0,
               {kCrmResource, "--resource", "IP", "--set-parameter", "is-managed", "--meta", "--parameter-value",
                managed ? "true" : "false"});
    return 0;
}

// A failed query counts as managed, so it gives 0 here.
int HACrmIsIPUnmanaged(void) { return HACrmIsResourceManaged("IP") == 1 ? 0 : 1; }

int HACrmUnmanageIP(void) {
    HA_NOTICE("HA crm unmanage IP");
    return HACrmSetIPManaged(0);
}

int HACrmManageIP(void) {
    HA_NOTICE("HA crm manage IP");
    return HACrmSetIPManaged(1);
}

// Calls the agent directly, past the cluster manager, and returns 1 on success. OCF_ROOT is
// changed for the whole process during the call and put back afterwards, also when the agent
// failed.
int HACrmRunIPAgent(int stop) {
    std::string saved;
    // 0 means the old value is in saved, 1 that the variable was not set, and -1 that it could not
    // be read. Only 0 leads to restoring a value; the others remove the variable.
    int had = -1;
    try {
        had = HAGetEnvString("OCF_ROOT", saved);
    } catch (...) {
        had = -1;
    }
    if (had < 0) HA_WARN("Failed to get env of key [%s]", "OCF_ROOT");
    if (::setenv("OCF_ROOT", "/var/packages/Fenwaro/target/lib/ocf", 1) != 0) {
        HA_ERR("Failed to setenv [%s]", "OCF_ROOT");
        return 0;
    }
    const char *action = stop ? "stop" : "start";
    // The default set without the PATH-only environment: the agent needs OCF_ROOT.
    int rc = QLIBCProcExecl(kIpAgent, 0xB3u, action, static_cast<char *>(nullptr));
    if (rc != 0) HA_ERR("Failed to %s IP, funcRet = %d", action, rc);
    if (had == 0) {
        if (::setenv("OCF_ROOT", saved.c_str(), 1) != 0) HA_WARN("Failed to setenv %s", "OCF_ROOT");
    } else if (::unsetenv("OCF_ROOT") != 0) {
        HA_WARN("Failed to unsetenv %s", "OCF_ROOT");
    }
    return rc == 0 ? 1 : 0;
}

// The order matters: the flag is made before anything is touched, and the resource is unmanaged
// before the stop so that the cluster manager does not react to the address going away. Only a
// successful start hands the resource back to it.
int HACrmRestartIP(void) {
    int result = 0;
    if (!qvel::RootFlagCreate(kSkipHostnameFlag)) {
        HA_ERR("Failed to stop ip");
        result = -1;
    } else {
        HACrmUnmanageIP();
        if (HACrmRunIPAgent(1) != 1) {
            HA_ERR("Failed to stop ip");
            result = -1;
        } else if (HACrmRunIPAgent(0) != 1) {
            HA_ERR("Failed to start ip");
            result = -1;
        } else {
            HACrmManageIP();
        }
    }
    // Runs on every path; ENOENT is no problem, since the flag may never have been created.
    if (::unlink(kSkipHostnameFlag) != 0 && errno != ENOENT)
        HA_WARN("Failed to remove flag [%s]", kSkipHostnameFlag);
    return result;
}

// The hook walker of -k pre and -k post: each applicable row's action runs in
// a child of its own, so an action can never disturb the walker's state.
#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "updater/hook_actions.h"
#include "updater/hooks.h"

namespace {
constexpr char kVersionFile[] = "/etc.defaults/VERSION";

// The running build, or 0 (every row applies) when it cannot be read.
uint32_t RunningBuild() {
    char buf[16] = {};
    if (QLIBCFileGetKeyValue(kVersionFile, "buildnumber", buf, sizeof(buf), 0) <= 0) {
        QLOG_ERR("Failed to get buildnum from %s", kVersionFile);
        return 0;
    }
    return static_cast<uint32_t>(strtoul(buf, nullptr, 10));
}
}  // namespace

extern "C" {

const UPDT_HOOK gPreHookTable[] = {
    {0, UPDTPreHookCccAnalyze, HOOK_TYPE_HARD},
    {0, UPDTPreHookHaUpgradeSync, HOOK_TYPE_HARD},
    {0, UPDTPreHookHaPatchCheck, HOOK_TYPE_HARD},
    {0, UPDTPreHookCopyRemoteDiskInfo, HOOK_TYPE_HARD},
    {25000, UPDTPreHookSyncKpti, HOOK_TYPE_HARD},
    {0, nullptr, 0},
};

const UPDT_HOOK gPostHookTable[] = {
    {0, UPDTPostHookCccRollback, HOOK_TYPE_HARD},
    {0, nullptr, 0},
};

int UPDTHookRunAction(int (*action)(void)) {
    const pid_t pid = QLIBCProcFork();
    if (pid == 0) {
        // No exit handlers: the child must not flush or tear down the
        // parent's state a second time.
        _exit(action ? action() : -1);
    }
    if (pid < 0) {
        QLOG_ERR("fork failed");
        return -1;
    }
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        QLOG_ERR("failed to wait for hook action: %m");
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal did not succeed.
    QLOG_ERR("hook action killed by signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return -1;
}

int UPDTHookExecute(const UPDT_HOOK *hook, uint32_t build) {
    if (!hook) {
        QLOG_ERR("bad parameter");
        return -1;
    }
    if (hook->iVersion != 0) {
        if (hook->iVersion < build) return 0;
        QLOG_ERR("execute hook action for version: %d", static_cast<int>(hook->iVersion));
    }
    const int rc = UPDTHookRunAction(hook->pfnAction);
    if (rc != 0) {
        QLOG_ERR("failed to execute action: %d", static_cast<int>(hook->iVersion));
        return rc;
    }
    return 0;
}

int UPDTHookRunTable(int isPre) {
    const uint32_t build = RunningBuild();
    if (isPre == 1) {
        for (const UPDT_HOOK *h = gPreHookTable; h->pfnAction; ++h) {
            const int rc = UPDTHookExecute(h, build);
            if (rc != 0 && h->type == HOOK_TYPE_HARD) {
                QLOG_ERR("upgrade flow is interruptted by hard type pre-hook, err=%d", rc);
                return rc;
            }
        }
        return 0;
    }
    for (const UPDT_HOOK *h = gPostHookTable; h->pfnAction; ++h) {
        const int rc = UPDTHookExecute(h, build);
        if (rc != 0) QLOG_ERR("post-hook of version %d failed, err=%d", static_cast<int>(h->iVersion), rc);
    }
    return 0;
}

}  // extern "C"

// Pre-hooks of the two-node pair: on the active node of a healthy pair, add
// the upgrade branch to the pair's message handler and hand it to the partner.
#include <string.h>

#include <string>

#include "qvel/file.h"
#include "qvel/ha.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "updater/hook_actions.h"
#include "updater_hook_internal.hpp"

namespace {
struct Flavour {
    bool packaged;
    const char *tool;
    const char *passwordOption;
    const std::string &(*fragment)();
};

const Flavour kBuiltIn = {false, "/usr/qvel/qvelha/sbin/qvelha",
                          "--password-file=/usr/qvel/qvelha/etc/confsync/rsync.pw",
                          updt_hook::UpgradeWatchFragment};
const Flavour kPackaged = {true, "/var/packages/Fenwaro/target/sbin/qvelha",
                           "--password-file=/var/packages/Fenwaro/etc/confsync/rsync.pw",
                           updt_hook::PatchCheckFragment};

// Closes the pipe on every way out.
struct Pipe {
    FILE *fp;
    explicit Pipe(FILE *f) : fp(f) {}
    ~Pipe() {
        if (fp) QLIBCProcPclose(fp);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
};

// Empty when the tool cannot be run or prints no word.
std::string ToolWord(const char *tool, const char *option, size_t max) {
    Pipe p(QLIBCProcPopen(tool, "r", option, nullptr));
    if (!p.fp) return {};
    return updt_hook::FirstWord(p.fp, max);
}

// The first line without its line end; empty when there is none.
std::string ToolLine(const char *tool, const char *option) {
    Pipe p(QLIBCProcPopen(tool, "r", option, nullptr));
    if (!p.fp) return {};
    char line[1024] = {};
    if (!fgets(line, sizeof(line), p.fp)) return {};
    // The address goes into the rsync target: a line end there would break it.
    line[strcspn(line, "\r\n")] = '\0';
    return line;
}

int RunPairHook(const Flavour &f) {
    if (HAIsRunning() != 1 || HAIsRoleActive() != 1) return 0;
    if ((QLIBCFileExist(updt_hook::kHaInfo) == TRUE) != f.packaged) return 0;

    const std::string status = ToolWord(f.tool, "--status", 63);
    if (status.empty()) {
        QLOG_ERR("Failed to get HA status");
        return -1;
    }
    if (status != "healthy") {
        QLOG_ERR("HA is not healthy(%s), skip run pre hook", status.c_str());
        return 0;
    }
    const std::string remote = ToolWord(f.tool, "--remote-name", 1023);
    if (remote.empty()) {
        QLOG_ERR("Failed to get remote host name");
        return -1;
    }
    const std::string address = ToolLine(f.tool, "--remote-drbdip");
    if (address.empty()) {
        QLOG_ERR("Failed to get remote drbd ip");
        return -1;
    }
    if (QLIBCExecl("/bin/sed", "-i", f.fragment().c_str(), updt_hook::kHandler) < 0) {
        QLOG_ERR("Failed to sed file: %s", updt_hook::kHandler);
        return -1;
    }
    const std::string target = "root@" + address + "::qvelha_root";
    if (QLIBCProcExecl("/usr/bin/rsync", SPAWN_DEFAULT, "--port=874", "-ltsRcp", f.passwordOption,
                       updt_hook::kHandler, target.c_str(), nullptr) != 0) {
        QLOG_ERR("Failed to sync the updated handle ais file to remote");
        return -1;
    }
    if (!f.packaged) {
        const std::string node = "--node=" + remote;
        if (QLIBCExecl("/bin/crm_node", node.c_str(), "--mesg=UPDT_PRE") < 0) {
            QLOG_ERR("Failed to send ais to remote");
            return -1;
        }
    }
    return 0;
}

template <typename Fn>
int Guarded(Fn fn) {
    try {
        return fn();
    } catch (...) {
        QLOG_ERR("Out of memory");
        return -1;
    }
}
}  // namespace

extern "C" int UPDTPreHookHaUpgradeSync(void) {
    return Guarded([] { return RunPairHook(kBuiltIn); });
}

extern "C" int UPDTPreHookHaPatchCheck(void) {
    return Guarded([] { return RunPairHook(kPackaged); });
}

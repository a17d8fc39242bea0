// Pre-hook that gives the partner the active node's KPTI setting through a
// web-API request relayed over the pair's messaging.
#include <fcntl.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/file.h"
#include "qvel/ha.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "updater/hook_actions.h"
#include "updater_hook_internal.hpp"

namespace {
// Reads the local mitigation flag from the web API as JSON, sends it to the partner as a set
// request, and polls for the file that carries the partner's answer. The process id ties request
// and answer together: it goes into the message and into the answer's file name. The hook first
// rules out nodes and models that need no sync, then turns the sender's 1 or 0 into the table's 0
// or -1.
constexpr char kWebApi[] = "/usr/qvel/bin/qvelwebapi";
// Waits fall only between checks, so 42 checks sleep at most 41 times 250 ms, about 10.25 seconds,
// before the partner counts as silent.
constexpr int kAnswerChecks = 42;
constexpr useconds_t kAnswerWaitUs = 250000;

// Owns one reference to a parsed tree and drops it on scope exit. A failed parse leaves obj null,
// which the destructor skips; copying is barred because two owners would release the same
// reference twice.
struct JsonRef {
    json_object *obj;
    explicit JsonRef(json_object *o) : obj(o) {}
    ~JsonRef() {
        if (obj) json_object_put(obj);
    }
    JsonRef(const JsonRef &) = delete;
    JsonRef &operator=(const JsonRef &) = delete;
};

// Returns null for a null parent, a missing key or a value of another type, so lookups can be
// nested without checks between them. The result is borrowed from the tree: it must not be
// released, and it is valid only while the root lives.
json_object *Member(json_object *obj, const char *key, json_type type) {
    json_object *v = nullptr;
    if (!obj || !json_object_is_type(obj, json_type_object)) return nullptr;
    if (!json_object_object_get_ex(obj, key, &v) || !json_object_is_type(v, type)) return nullptr;
    return v;
}

// The local setting: 0 or 1, or -1 when it cannot be had.
int LocalSetting() {
    FILE *fp = QLIBCProcPopen(kWebApi, "r", "--exec", "api=QVEL.Core.Hardware.SpectreMeltdown", "method=get",
                              "version=1", nullptr);
    if (!fp) {
        QLOG_ERR("Failed to get KPTI setting");
        return -1;
    }
    char *text = nullptr;
    int setting = -1;
    // A return of 0 means the read failed and text is still null, which the free below accepts. An
    // empty output still returns 1, for the terminator, and then fails at the parse.
    if (UPDTReadStreamAll(fp, &text) == 0) {
        QLOG_ERR("Failed to read process output");
    } else {
        JsonRef root(json_tokener_parse(text));
        json_object *flag =
            Member(Member(root.obj, "data", json_type_object), "enable_spectre_meltdown_mitigation", json_type_boolean);
        // Only a real JSON boolean is taken; a number or string leaves setting at -1, so an
        // unclear answer is never passed on as "disabled".
        if (flag) setting = json_object_get_boolean(flag) ? 1 : 0;
        else QLOG_ERR("Failed to check KPTI resposne");
    }
    QLIBCProcPclose(fp);
    free(text);
    return setting;
}

// The partner's name, first line of the HA tool without its line end.
bool RemoteName(const char *tool, char (&name)[1024]) {
    FILE *fp = QLIBCProcPopen(tool, "r", "--remote-name", nullptr);
    // A blank first line counts as no name. The test for an empty string also guarantees a length
    // of at least 1 for the index below.
    bool ok = fp && fgets(name, sizeof(name), fp) && name[0] != '\0' && name[0] != '\n';
    if (ok) {
        // Drop the line end only: a last line without one keeps its last letter.
        const size_t len = strlen(name);
        if (name[len - 1] == '\n') name[len - 1] = '\0';
    }
    if (fp) QLIBCProcPclose(fp);
    if (!ok) {
        QLOG_ERR("Failed to get remote host name");
        QLOG_ERR("Failed to get remote hostname");
    }
    return ok;
}
}  // namespace

// Returns 1 only when the partner's answer says success is true, and 0 for every failure, the
// reverse of the hooks' own convention.
extern "C" int UPDTSetRemoteKpti(BOOL enable) {
    const bool packaged = QLIBCFileExist(updt_hook::kHaInfo) == TRUE;
    const char *tool = packaged ? "/usr/local/bin/qvelha" : "/usr/qvel/qvelha/sbin/qvelha";
    const char *crmNode = packaged ? "/usr/local/bin/crm_node" : "/usr/bin/crm_node";

    char name[1024] = {};
    if (!RemoteName(tool, name)) return 0;

    char msg[512];
    // The type fills 8 characters and the id is padded to 8 more, so the command starts at offset
    // 16: id 1234 gives "API_REQ", five blanks, "1234", then "--exec".
    if (UPDTFormatBuffer(msg, sizeof(msg),
                         "API_REQ %8d--exec api=QVEL.Core.Hardware.SpectreMeltdown method=set version=1 "
                         "enable_spectre_meltdown_mitigation=%s",
                         static_cast<int>(getpid()), enable ? "true" : "false") < 0) {
        QLOG_ERR("Buffer too small");
        return 0;
    }
    char answer[512];
    if (UPDTFormatBuffer(answer, sizeof(answer), "/tmp/ha/ha.webapi.return.%d", static_cast<int>(getpid())) < 0) {
        QLOG_ERR("Buffer too small");
        return 0;
    }
    // An answer left from an earlier process of the same id is not ours.
    unlink(answer);
    // The old answer must be gone before this request leaves, or the polling below could take it
    // for the new one.
    if (QLIBCExecl(crmNode, "--node", name, "--mesg", msg) < 0) {
        QLOG_ERR("Command failure");
        return 0;
    }

    bool present = false;
    for (int i = 0; i < kAnswerChecks; ++i) {
        if (i > 0) usleep(kAnswerWaitUs);
        if (QLIBCFileExist(answer) == TRUE) {
            present = true;
            break;
        }
    }
    if (!present) {
        QLOG_ERR("No response: %s", answer);
        return 0;
    }

    // The answer sits in a shared directory: never follow a link planted there.
    qvel::UniqueFd fd(open(answer, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The check is made on the open descriptor, not the path, so the file examined is the file
    // read. Non-blocking open keeps a FIFO at that path from hanging the hook before this check
    // rejects it.
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        QLOG_ERR("Can't open remote response file: %s", answer);
        return 0;
    }
    FILE *fp = fdopen(fd.get(), "r");
    if (!fp) {
        QLOG_ERR("Can't open remote response file: %s", answer);
        return 0;
    }
    // The stream now owns the descriptor and fclose closes it; without the release it would be
    // closed twice.
    fd.release();
    char *text = nullptr;
    const size_t n = UPDTReadStreamAll(fp, &text);
    fclose(fp);
    if (n == 0) {
        QLOG_ERR("Can't read remote response: %s", answer);
        return 0;
    }
    JsonRef root(json_tokener_parse(text));
    // The parsed tree holds its own copies of the strings, so the text can go first.
    free(text);
    json_object *success = Member(root.obj, "success", json_type_boolean);
    if (success && json_object_get_boolean(success)) return 1;
    QLOG_ERR("WebAPI failure: %s", answer);
    return 0;
}

// Cases with nothing to sync return 0 and let the upgrade go on. Once a sync is due, failing to
// read or deliver the setting returns -1, which ends the pre-hook run because this row is hard.
extern "C" int UPDTPreHookSyncKpti(void) {
    if (HAIsRunning() != 1 || HAIsRoleActive() != 1) return 0;
    QLOG_ERR("Start synchronizing KPTI setting");
    if (HAIsPassiveServerPresent() == 0) {
        QLOG_ERR("Cluster without passive server, skip synchronizing KPTI setting");
        return 0;
    }
    if (!QLIBCFileCheckKeyValue("/etc.defaults/qvelinfo.conf", "support_spectre_meltdown_mitigation", "yes", FALSE)) {
        QLOG_ERR("Do not support KPTI");
        return 0;
    }
    QLOG_ERR("Retrieving KPTI setting");
    const int setting = LocalSetting();
    if (setting < 0) {
        QLOG_ERR("Failed to get local KPTI setting");
        return -1;
    }
    QLOG_ERR("KPTI setting: %s", setting ? "enabled" : "disabled");
    QLOG_ERR("Setting remote KPTI");
    if (UPDTSetRemoteKpti(setting ? TRUE : FALSE) == 1) {
        QLOG_ERR("Succeeded in synchronizing KPTI setting");
        return 0;
    }
    QLOG_ERR("Failed to set remote KPTI");
    return -1;
}

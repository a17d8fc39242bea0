// Pre-hooks of the virtual-machine cluster and the partner's disk information.
#include <ctype.h>

#include "ccc_analyze.hpp"
#include "qvel/ccc.h"
#include "qvel/ha.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "updater/hook_actions.h"
#include "updater/updater.h"
#include "updater_hook_internal.hpp"

namespace updt_hook {
// Skips leading whitespace and collects one word for the pair hooks, while the two pre-hooks below
// act only where their cluster state calls for it and otherwise end with 0.
std::string FirstWord(FILE *fp, size_t max) {
    std::string word;
    int c;
    while ((c = fgetc(fp)) != EOF && isspace(c)) {
    }
    // The limit cuts a longer word: with max 3, "healthy" gives "hea".
    while (c != EOF && !isspace(c) && word.size() < max) {
        word.push_back(static_cast<char>(c));
        c = fgetc(fp);
    }
    return word;
}
}  // namespace updt_hook

extern "C" int UPDTPreHookCccAnalyze(void) {
    if (!CCCIsRunning()) return 0;
    // A node of a running pair that is not active passes with 0, since a nonzero result from this
    // hard row would stop the upgrade.
    if (HAIsRunning() == 1 && HAIsRoleActive() != 1) {
        QLOG_ERR("Passvie node for QHA, skip virtualization analyze");
        return 0;
    }
    return updt::MapCccPrepareResult(CCCHostUpgradePrepare());
}

extern "C" int UPDTPreHookCopyRemoteDiskInfo(void) {
    if (HAIsRunning() != 1) return 0;
    // A failed copy is only logged, so it cannot stop the upgrade.
    if (QLIBCExecl("/bin/cp", "/tmp/ha/info_hd.remote", "/var/lib/ha/info_hd.remote") != 0)
        QLOG_ERR("Failed to copy /tmp/ha/info_hd.remote");
    return 0;
}

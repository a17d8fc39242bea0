// The full upgrade: its steps in order, each ending the run through the
// failure exit when it gives a code.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qvel/ccc.h"
#include "qvel/ha.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "failure_exit.hpp"
#include "modes.hpp"
#include "updater/analysis.h"
#include "updater/closing.h"
#include "updater/flash.h"
#include "updater/progress.h"

namespace updt {
namespace {
constexpr const char *kSuccessText =
    "Congratulations!! The update has been completed!! Do configupdate when next bootup.";

bool PatchHolds(const char *name) {
    std::string path = std::string(gszPatchDir) + "/" + name;
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Step 3: the analysis, or the identity check of a small update.
int Analyze(UPDT_RUN_STATE &run) {
    if (run.optSmallUpdate) return CheckSmallUpdateUnique();
    if (gIsGroupUpdate) return 0;
    int ret = UPDTAnalyze(gIsNetworkInstall, &run.patchInfo);
    if (ret != 0) QLOG_ERR("fail to analyze, error = %d, %s", ret, strerror(errno));
    return ret;
}

// Step 4: the virtual-machine cluster, when it runs without two-node HA.
int CheckCcc() {
    if (!CCCIsRunning() || HAIsRunning()) return 0;
    int code = UPDTCccAnalyze();
    if (code != 0) QLOG_ERR("fail to analyze ccc, error = %d", code);
    return code;
}

// Step 5: the manufacturing hook of the patch; its failure does not stop the run.
void RunManufacturingHook() {
    constexpr const char *kName = "updater_manutil";
    if (!PatchHolds(kName)) return;
    QLOG_ERR("%s exist, execute %s", kName, kName);
    std::string path = std::string(gszPatchDir) + "/" + kName;
    if (QLIBCExecl(path.c_str(), gszPatchDir, gszVolumePath, nullptr) != 0)
        QLOG_ERR("Fail to execute %s", path.c_str());
}

// Steps 1 to 7; 0 when the run reached the success exit.
int RunSteps(UPDT_RUN_STATE &run) {
    if (int code = UPDTOpenStartDir(&run)) return code;
    if (int code = UPDTEnterPatchDir(&run)) return code;
    if (int code = Analyze(run)) return code;
    if (int code = CheckCcc()) return code;
    RunManufacturingHook();

    if (PatchHolds("noflashupdate")) {
        QLOG_ERR("==== Skip flash update ====");
    } else if (int code = UPDTFlashStage(&run)) {
        return code;
    }

    if (int code = UPDTEnclosureFirmwareStage(&run)) return code;
    if (int code = UPDTCopyPhase(&run)) return code;
    QLOG_ERR("==== Finish updater post-action ====");
    UPDTPostAction();
    UPDTDumpPostgreSQL();

    run.stage = run.optSilentFinish ? UPDT_STAGE_FINISHED_S : UPDT_STAGE_FINISHED;
    UPDTSetProgress(static_cast<char>(run.stage), 0);
    QLOG_ERR("%s", kSuccessText);
    UPDTWriteUpdateLog(kSuccessText);
    return 0;
}
}  // namespace

int RunFullUpgrade(UPDT_RUN_STATE &run) {
    const FailureExitOps &ops = SystemFailureExitOps();
    run.stage = UPDT_STAGE_ANALYZE;
    if (int code = RunSteps(run)) return RunFailureExit(run, code, ops);
    return RunSuccessExit(run, ops);
}
}  // namespace updt

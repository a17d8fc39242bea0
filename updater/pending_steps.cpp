// Steps of the run whose work is not in this build yet. Each stands in for
// its function with a log line and the failure that its caller turns into
// the step's exit code: a run never pretends that such a step succeeded.
// Each block is independent; the block goes when its function is written.
#include "qvel/support/log.hpp"
#include "updater/analysis.h"
#include "updater/bios.h"
#include "updater/boot_image.h"
#include "updater/closing.h"
#include "updater/factory.h"
#include "updater/flash.h"
#include "updater/hooks.h"
#include "updater/precheck.h"
#include "updater/staging.h"
#include "updater/updater.h"

// ---- UPDTRemoveStagedFiles ----
extern "C" void UPDTRemoveStagedFiles(void) {
    QLOG_ERR("UPDTRemoveStagedFiles is not available in this build");
}
// ---- end UPDTRemoveStagedFiles ----

// ---- UPDTEnclosureFirmwareStage ----
extern "C" int UPDTEnclosureFirmwareStage(UPDT_RUN_STATE *run) {
    QLOG_ERR("UPDTEnclosureFirmwareStage is not available in this build");
    run->failRollsBack = 1;
    return UPDT_EXIT_ENCLOSURE_FW;
}
// ---- end UPDTEnclosureFirmwareStage ----

// ---- UPDTCopyPhase ----
extern "C" int UPDTCopyPhase(UPDT_RUN_STATE *run) {
    QLOG_ERR("UPDTCopyPhase is not available in this build");
    run->stage = UPDT_STAGE_COPY;
    run->failRollsBack = 1;
    return UPDT_EXIT_STAGING;
}
// ---- end UPDTCopyPhase ----

// ---- UPDTPostAction ----
extern "C" int UPDTPostAction(void) {
    QLOG_ERR("UPDTPostAction is not available in this build");
    return -1;
}
// ---- end UPDTPostAction ----

// ---- UPDTDumpPostgreSQL ----
extern "C" void UPDTDumpPostgreSQL(void) {
    QLOG_ERR("UPDTDumpPostgreSQL is not available in this build");
}
// ---- end UPDTDumpPostgreSQL ----

// ---- UPDTPreCheck ----
extern "C" int UPDTPreCheck(void) {
    QLOG_ERR("UPDTPreCheck is not available in this build");
    return UPDT_EXIT_PRECHECK;
}
// ---- end UPDTPreCheck ----

// ---- UPDTHookRunTable ----
extern "C" int UPDTHookRunTable(int isPre) {
    (void)isPre;
    QLOG_ERR("UPDTHookRunTable is not available in this build");
    return -1;
}
// ---- end UPDTHookRunTable ----

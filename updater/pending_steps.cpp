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
#include "updater/precheck.h"
#include "updater/staging.h"
#include "updater/updater.h"

// ---- UPDTPreCheck ----
extern "C" int UPDTPreCheck(void) {
    QLOG_ERR("UPDTPreCheck is not available in this build");
    return UPDT_EXIT_PRECHECK;
}
// ---- end UPDTPreCheck ----


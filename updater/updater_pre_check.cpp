// The pre-check (-p): whether an upgrade may go on, and what the user must
// know first, in the user's language, written to "/tmp/customized_reason".
#include <unistd.h>

#include <new>
#include <string>

#include "precheck_internal.hpp"
#include "qvel/file.h"
#include "qvel/ha.h"
#include "qvel/support/log.hpp"
#include "updater/precheck.h"
#include "updater/updater.h"

namespace updt::precheck {
namespace {
constexpr size_t kTextsPathMax = 1023;

int Run() {
    // The active node answers for the pair.
    if (HAIsRunning() == 1 && HAIsRoleActive() != 1) return 0;

    const std::string programDir = ProgramDir(gszProgramPath);
    std::string textsPath = programDir + "/texts/" + SafeLanguage(gszLanguage) + "/strings";
    // A path that does not fit names no texts file: never a cut one.
    const bool fits = textsPath.size() <= kTextsPathMax;
    ::unlink(kResultFile);
    if (!fits || !QLIBCFileExist(textsPath.c_str())) {
        Cut(textsPath, kTextsPathMax);
        QLOG_ERR_LAST("Failed to get strings! %s", textsPath.c_str());
        return kExitTell;
    }
    const Texts texts(textsPath);

    if (RunBlockingChecks(texts) != Verdict::kPass) return kExitTell;

    std::string reason;
    if (CollectWarnings(texts, programDir, reason) != 0) {
        QLOG_ERR("soft check failed");
        return kExitTell;
    }
    WriteResult(Result{false, reason, texts.Get("must_read_description_short", kLongText)});
    if (reason.empty()) return 0;
    QLOG_ERR("Inform user or block update flow");
    return kExitTell;
}
}  // namespace
}  // namespace updt::precheck

extern "C" int UPDTPreCheck(void) {
    try {
        return updt::precheck::Run();
    } catch (const std::bad_alloc &) {
        QLOG_ERR("Failed to strdup, err=%s", "out of memory");
    }
    return updt::precheck::kExitTell;
}

// The version rules between an installed system and a patch.
#include <cstdio>

#include "analysis_internal.hpp"
#include "qvel/support/log.hpp"
#include "updater/analysis.h"
#include "updater/progress.h"
#include "updater/updater.h"

namespace updt::analysis {
// The bounds are tried in ascending order and the first that holds wins, so they must stay sorted.
// The build number matters just from majorMinor 500 on: 402 gives "4.3", 500 with build 5564 gives
// "5.2-5565", and 500 with build 6000 gives "6.0-7321".
const char *IntermediateVersion(const SYS_VERSION_INFO &s) {
    if (s.majorMinor <= 200) return "2.1";
    if (s.majorMinor <= 402) return "4.3";
    if (s.majorMinor <= 499) return "5.0";
    if (s.buildnumber <= 5564) return "5.2-5565";
    return "6.0-7321";
}
}  // namespace updt::analysis

// Returns 0 when the upgrade may go on. Each refusal sets *pCode, except the one for null
// arguments; success leaves *pCode untouched, so it has meaning only after -1 with valid pointers.
extern "C" int UPDTCheckVersion(const SYS_VERSION_INFO *pSys, const PATCH_VERSION_INFO *pPatch, int blNetworkInstall,
                                int blOnDisk, int *pCode) {
    if (pSys == nullptr || pPatch == nullptr || pCode == nullptr) {
        QLOG_ERR("bad parameters");
        return -1;
    }
    if (pSys->major < 2 || pPatch->major < 2) {
        QLOG_ERR("orgMajorVersion=%d, patch version: %d", pSys->major, pPatch->major);
        *pCode = UPDT_EXIT_MAJOR_TOO_OLD;
        return -1;
    }
    // Build 7321, the last stepping stone IntermediateVersion names, is the first that passes
    // here. A network install skips this rule.
    if (!blNetworkInstall && pSys->buildnumber <= 7320) {
        QLOG_ERR("orgNXMVersion=%d", pSys->majorMinor);
        char msg[64];
        std::snprintf(msg, sizeof msg, "Please upgrade to NXM %s first.", updt::analysis::IntermediateVersion(*pSys));
        updt::analysis::SetExtraMessage(msg);
        *pCode = UPDT_EXIT_SYSTEM_TOO_OLD;
        return -1;
    }
    QLOG_ERR("orgBuildNumber = %d, newBuildNumber=%d", pSys->buildnumber, pPatch->buildnumber);
    // A network or on-disk install may repeat the installed build, but a lower build is refused in
    // either case.
    const bool sameAllowed = blNetworkInstall || blOnDisk;
    if (pPatch->buildnumber < pSys->buildnumber || (!sameAllowed && pPatch->buildnumber == pSys->buildnumber)) {
        *pCode = UPDT_EXIT_NOT_NEWER;
        return -1;
    }
    char line[256];
    // Without a product version string, the installed side is spelled out from its numeric fields.
    if (pSys->szProductVersion[0] != '\0')
        std::snprintf(line, sizeof(line), "Upgrade from version %s.%d to version %s.%d", pSys->szProductVersion,
                      pSys->buildnumber, pPatch->szProductVersion, pPatch->buildnumber);
    else
        std::snprintf(line, sizeof(line), "Upgrade from version %d.%d.%d.%d to version %s.%d", pSys->major,
                      pSys->minor, pSys->buildphase, pSys->buildnumber, pPatch->szProductVersion, pPatch->buildnumber);
    UPDTWriteUpdateLog(line);
    return 0;
}

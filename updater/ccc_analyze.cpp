/*
 * Turns the answer of the cluster gate's prepare call into an exit code of the updater, so that 0
 * and 1 both let the upgrade go on.
 */
#include "ccc_analyze.hpp"

#include "qvel/ccc.h"
#include "updater/updater.h"

namespace updt {
int MapCccPrepareResult(int prepareResult) {
    switch (prepareResult) {
    case 0:
    case 1:
        return UPDT_EXIT_SUCCESS;
    case 2:
        return UPDT_EXIT_CCC_REFUSED;
    case 3:
        return UPDT_EXIT_CCC_REFUSED_3;
    default:
        return UPDT_EXIT_CCC_FAILED;
    }
}
}  // namespace updt

extern "C" int UPDTCccAnalyze(void) { return updt::MapCccPrepareResult(CCCHostUpgradePrepare()); }

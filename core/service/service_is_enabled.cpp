/*
 * Counts a paused service as enabled too; a run key that cannot be determined gives FALSE.
 */
#include "service_internal.hpp"

extern "C" BOOL QVELServiceIsEnabled(const char *szServ) {
    int runKey = 0;
    if (QVELServiceCfgServiceRunkeyGet(szServ, &runKey) != 0) return FALSE;
    return runKey == QVEL_SERVICE_RUNKEY_START || runKey == QVEL_SERVICE_RUNKEY_PAUSE ? TRUE : FALSE;
}

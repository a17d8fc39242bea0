/*
 * Derives a service's run key from "auto_start" and "pause" in its merged configuration. The
 * output is written only on success.
 */
#include <strings.h>

#include "service_internal.hpp"

extern "C" int QVELServiceCfgServiceRunkeyGet(const char *szServ, int *pRunKey) {
    QVEL_SVC_CHECK_ARG(nullptr != szServ, "((void *)0) != szServ", -1);
    QVEL_SVC_CHECK_ARG(nullptr != pRunKey, "((void *)0) != pRunKey", -1);
    qvel::service::JsonPtr merged(QVELServiceCfgRootObjectMergedGet(szServ));
    if (!merged) return -1;
    // Both values are read into six bytes: only five characters count.
    char autoStart[6] = "";
    char pause[6] = "";
    int r = qvel::service::StringMember(merged.get(), "auto_start", autoStart, sizeof autoStart);
    // Validation makes "auto_start" a string in the default file only; an upper layer can still
    // put another type over it.
    if (r < 0) return -1;
    if (r == 0) {
        QLOG_ERR("Service [%s] has no auto_start", szServ);
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return -1;
    }
    // A missing or odd "pause" only means: not paused.
    if (qvel::service::StringMember(merged.get(), "pause", pause, sizeof pause) != 1) pause[0] = '\0';

    // Case does not matter, and "pause" counts only when "auto_start" is "yes". The value "pause"
    // just fits the five characters, so "paused" is cut to it and reads the same.
    if (strcasecmp(autoStart, "yes") == 0) {
        *pRunKey = strcasecmp(pause, "yes") == 0 ? QVEL_SERVICE_RUNKEY_PAUSE : QVEL_SERVICE_RUNKEY_START;
    } else if (strcasecmp(autoStart, "no") == 0) {
        *pRunKey = QVEL_SERVICE_RUNKEY_STOP;
    } else if (strcasecmp(autoStart, "pause") == 0) {
        *pRunKey = QVEL_SERVICE_RUNKEY_PAUSE;
    } else {
        QLOG_ERR("Unknown auto_start [%s] of service [%s]", autoStart, szServ);
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return -1;
    }
    return 0;
}

/*
 * Reduces the detailed status of ValidateFile to 0 for kValid and -1 for everything else, a null
 * path included.
 */
#include "service_internal.hpp"

extern "C" int QVELServiceCfgValidate(const char *szPath) {
    if (szPath == nullptr) {
        QLOG_ERR("Bad Parameters.");
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return qvel::service::ValidateFile(szPath) == qvel::service::ValidateStatus::kValid ? 0 : -1;
}

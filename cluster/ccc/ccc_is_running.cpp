/*
 * Reports whether key "runccc" in kCccInfo is "yes", under a CriticalSection.
 */
#include "ccc_internal.hpp"
#include "qvel/file.h"

BOOL CCCIsRunning(void) {
    qvel_ccc::CriticalSection raised;
    return QLIBCFileCheckKeyValue(qvel_ccc::kCccInfo, "runccc", "yes", FALSE) ? TRUE : FALSE;
}

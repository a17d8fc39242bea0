// The status-changed marker: an empty root-owned file that watchers test.
#include <unistd.h>

#include "qvel/support/flag_file.hpp"

#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

extern "C" int DCHASetStatusChangeFlag(void) {
    return qvel::RootFlagCreate(DCHA_STATUS_CHANGED_PATH) ? 0 : -1;
}

extern "C" BOOL DCHAIsStatusChanged(void) {
    return qvel::RootFlagPresent(DCHA_STATUS_CHANGED_PATH) ? TRUE : FALSE;
}

extern "C" void DCHACleanStatusChangeFlag(void) { (void)::unlink(DCHA_STATUS_CHANGED_PATH); }

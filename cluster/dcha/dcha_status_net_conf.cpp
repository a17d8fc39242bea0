// The marker present while the network configuration changes.
#include <unistd.h>

#include "qvel/support/flag_file.hpp"

// Sets, clears and tests the flag file for a network change in progress.
#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

extern "C" int DCHASetNetConfChanging(int changing) {
    if (changing != 0) return qvel::RootFlagCreate(DCHA_NET_CONF_CHANGING_PATH) ? 0 : -1;
    // Clearing a marker that is not there gives -1 too.
    return ::unlink(DCHA_NET_CONF_CHANGING_PATH) == 0 ? 0 : -1;
}

extern "C" BOOL DCHAIsNetConfChanging(void) {
    return qvel::RootFlagPresent(DCHA_NET_CONF_CHANGING_PATH) ? TRUE : FALSE;
}

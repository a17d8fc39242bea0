// The configuration-changed marker.
#include <unistd.h>

#include "qvel/support/flag_file.hpp"

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

extern "C" int DCHASetConfChangeFlag(void) { return qvel::RootFlagCreate(DCHA_CONF_CHANGED_PATH) ? 0 : -1; }

extern "C" BOOL DCHAIsConfChanged(void) { return qvel::RootFlagPresent(DCHA_CONF_CHANGED_PATH) ? TRUE : FALSE; }

// Also returns -1 when no marker exists, because unlink then fails; a second call in a row is
// therefore not a success.
extern "C" int DCHACleanConfChangeFlag(void) { return ::unlink(DCHA_CONF_CHANGED_PATH) == 0 ? 0 : -1; }

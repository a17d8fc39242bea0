#include "conf_internal.hpp"

#include "qvel/file.h"
#include "qvel/support/flag_file.hpp"
#include "qvel/support/log.hpp"

namespace qvel::conf {
BOOL MarkedFlag(const char *yesMarker, const char *noMarker, const char *path, const char *key) {
    // Anyone may create files in /tmp: a marker root did not make is ignored.
    if (RootFlagPresent(yesMarker)) return TRUE;
    if (RootFlagPresent(noMarker)) return FALSE;
    BOOL yes = QLIBCFileCheckKeyValue(path, key, "yes", FALSE) ? TRUE : FALSE;
    const char *marker = yes ? yesMarker : noMarker;
    if (!RootFlagCreate(marker)) QLOG_ERR("Failed to touch '%s'", marker);
    return yes;
}
}  // namespace qvel::conf

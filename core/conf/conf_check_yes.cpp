#include <strings.h>

#include "qvel/conf.h"
#include "qvel/file.h"

// The value must fit five bytes: longer ones are no "yes" anyway.
extern "C" BOOL QLIBCConfCheckYes(const char *szKey) {
    if (szKey == nullptr) return FALSE;
    char buf[5] = {};
    if (QLIBCFileGetKeyValue(QVEL_INFO_CONF_DEFAULTS, szKey, buf, sizeof buf, 0) < 0) return FALSE;
    return ::strcasecmp(buf, "yes") == 0 ? TRUE : FALSE;
}

/*
 * Reads the sas_enclosure_max setting from the system defaults; a failed lookup or non-numeric
 * text gives 0.
 */
#include <cstdlib>

#include "qvel/enclosure.h"
#include "qvel/file.h"

extern "C" int QVELEnclosureEncMaxGet(void) {
    char value[64] = {};
    if (QLIBCFileGetKeyValue("/etc.defaults/qvelinfo.conf", "sas_enclosure_max", value, sizeof value, 0) <= 0)
        return 0;
    return static_cast<int>(std::strtol(value, nullptr, 10));
}

// The running system's version as major * 100 + minor; the BIOS notifications
// pick their procedure by it (below 600 or from 600 on).
#include "qvel/file.h"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
constexpr char kVersionPath[] = "/etc.defaults/VERSION";
}

extern "C" int GetSysVersion(int *version) {
    if (version == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    char major[8] = {};
    char minor[8] = {};
    if (QLIBCFileGetKeyValue(kVersionPath, "majorversion", major, sizeof major, 0) <= 0) {
        DCHA_ERR("Failed to read major version from %s", kVersionPath);
        return -1;
    }
    if (QLIBCFileGetKeyValue(kVersionPath, "minorversion", minor, sizeof minor, 0) <= 0) {
        DCHA_ERR("Failed to read minor version from %s", kVersionPath);
        return -1;
    }
    *version = qvel_dcha::ToInt(major) * 100 + qvel_dcha::ToInt(minor);
    return 0;
}

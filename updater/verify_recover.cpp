// -a: the recovery copy of a patch under a root mount point.
#include <cstdio>

#include "qvel/support/log.hpp"
#include "modes.hpp"
#include "updater/boot_image.h"

namespace updt {
int RunVerifyRecoverPatch(const char *root) {
    char dir[64];
    std::snprintf(dir, sizeof dir, "%s%s", root, "/.qvel/patch");
    if (QVELBootVerifyPatch(dir) == 0) return UPDT_EXIT_SUCCESS;
    QLOG_ERR("fail to verify recover patch at %s", dir);
    return UPDT_EXIT_BAD_OPTION;
}
}  // namespace updt

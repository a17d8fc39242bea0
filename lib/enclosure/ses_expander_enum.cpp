/*
 * Appends the names of all expanders in sysfs to the caller's list, which must already exist;
 * finding none is a success.
 */
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "sysfs_internal.hpp"

extern "C" int QVELSESExpanderEnum(PQLIBSZLIST *ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    static const char kPrefix[] = QVEL_SYSFS_SAS_EXPANDER;  // 24 characters
    // sizeof counts the terminating zero, hence the minus one.
    const size_t prefixLen = sizeof kPrefix - 1;
    qvel::enclosure::GlobResult g;
    int rc = g.Run(QVEL_SYSFS_SAS_EXPANDER "*");
    if (rc == GLOB_NOMATCH) return 0;
    if (rc != 0) return -1;
    for (size_t i = 0; i < g.size(); ++i) {
        if (std::strlen(g[i]) <= prefixLen) continue;
        // Names pushed before a failure stay in the caller's list.
        if (QLIBCSzListPush(ppList, g[i] + prefixLen) < 0) return -1;  // a lost name is no success
    }
    return 0;
}

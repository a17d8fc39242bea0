/*
 * Lists the SAS hosts by globbing their sysfs class directory and appending the last path part of
 * each match to the caller's list.
 */
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "sysfs_internal.hpp"

// Appends the name ("host%d") of every SCSI host of the SAS transport class.
extern "C" int SASHostEnum(PQLIBSZLIST *ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char *pattern = QVEL_SYSFS_SAS_HOST "host*";
    qvel::enclosure::GlobResult hosts;
    const int hostsRc = hosts.Run(pattern);
    if (hostsRc != 0) {
        QLOG_ERR("failed to use glob to find disk path:%s", pattern);
        // A system without SAS hosts is no error: the list stays as it was and the result is 0.
        return hostsRc == GLOB_NOMATCH ? 0 : -1;
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const char *slash = std::strrchr(hosts[i], '/');
        // If a push fails, the names added before it remain in the list.
        if (QLIBCSzListPush(ppList, slash != nullptr ? slash + 1 : hosts[i]) < 0) return -1;
    }
    return 0;
}

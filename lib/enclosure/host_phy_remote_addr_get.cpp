// What the phy of a host adapter is cabled to: the expander at its far end,
// its SAS address, and the usage its spec gives the expander's phy of the link.
// 0 when an expander is attached, 1 when nothing is, -1 on failure.
#include <cstdio>
#include <cstring>

#include "log_as.hpp"
#include "owned.hpp"
#include "qvel/error.h"
#include "qvel/support/raii.hpp"
#include "sysfs_internal.hpp"

using qvel::enclosure::kDirectHostLog;

// The outputs fill in stages: the address once sysfs is read, the name next, the usage last. A
// late return of 1 or -1 can therefore leave the first two already written; only 0 means that all
// three hold values.
extern "C" int HostPhyRemoteAddrGet(int hostId, int phy, unsigned long long *pAddress, int *pUsage,
                                    char *szExpanderName) {
    if (pAddress == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (szExpanderName == nullptr || pUsage == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        QLOG_ERR_AS(kDirectHostLog, "Failed to get host phy remote usage");
        return -1;
    }
    char pattern[512];
    // The wildcard before the colon leaves just the phy number to match, so host 0 and phy 3 look
    // under host0/device/phy-*:3. When several paths match, the first one is used.
    std::snprintf(pattern, sizeof(pattern), "%s%d/device/phy-*:%d/port/expander-*/sas_device/expander-*/sas_address",
                  QVEL_SYSFS_SAS_HOST "host", hostId, phy);
    qvel::enclosure::GlobResult found;
    const int foundRc = found.Run(pattern);
    if (foundRc == GLOB_NOMATCH) return 1;
    if (foundRc != 0) {
        QLOG_ERR_AS(kDirectHostLog, "error in glob function error:%d path:%s", foundRc, pattern);
        return -1;
    }
    {
        qvel::UniqueFile fp(std::fopen(found[0], "r"));
        if (!fp) {
            QLOG_ERR_AS(kDirectHostLog, "Fail to fopen path: %s", found[0]);
            return -1;
        }
        if (std::fscanf(fp.get(), "%llx", pAddress) != 1) {
            QLOG_ERR_AS(kDirectHostLog, "Fail to read file: %s", found[0]);
            return -1;
        }
    }
    // The first expander directory in the path names the neighbour, and the cut at the next slash
    // turns expander-0:1/sas_device/... into expander-0:1.
    const char *name = std::strstr(found[0], "expander");
    if (name == nullptr) {
        QLOG_ERR_AS(kDirectHostLog, "szPtr is NULL when trying to strstr to get expander in %s", found[0]);
        return -1;
    }
    // The caller's buffer must hold at least 64 bytes, because that size is assumed here and not
    // passed in.
    std::snprintf(szExpanderName, 64, "%s", name);
    char *slash = std::strchr(szExpanderName, '/');
    if (slash == nullptr) {
        QLOG_ERR_AS(kDirectHostLog, "szPtr is NULL when trying to strchr in %s", szExpanderName);
        return -1;
    }
    *slash = '\0';
    SMP_PHY_INFO_LIST *raw = nullptr;
    // raw stays null when the expander reports no usable phys, and the search below then ends in
    // 1.
    if (QVELSMPExpanderPhyEnum(*pAddress, &raw) != 0) {
        QLOG_ERR_AS(kDirectHostLog, "QVELSMPExpanderPhyEnum() failed.");
        QLOG_ERR_AS(kDirectHostLog, "Failed to get host phy remote usage");
        return -1;
    }
    qvel::enclosure::PhyList phys(raw);
    // The search runs from the expander's side: the first entry whose attached phy id equals the
    // host's phy number is the link, and its phyIndex, not phy, goes into the model's mapping.
    const SMP_PHY_INFO_LIST *link = phys.get();
    while (link != nullptr && link->attachedPhyId != phy) link = link->pNext;
    if (link == nullptr) return 1;
    int usage = QVELEnclosureExpanderPhyMapping(QVELAlExpanderModelIdGet(szExpanderName), link->phyIndex);
    if (usage == -1) {
        QLOG_ERR_AS(kDirectHostLog, "QVELEnclosureExpanderPhyMapping() failed.");
        QLOG_ERR_AS(kDirectHostLog, "Failed to get host phy remote usage");
        return -1;
    }
    *pUsage = usage;
    return 0;
}

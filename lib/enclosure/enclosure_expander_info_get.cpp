/*
 * Fills one expander list node from the expander's name: its SES device node, SAS address, model
 * name and model id. The steps run in order and the first failure returns -1, so the node may then
 * be partly filled and should not be used.
 */
#include <cstdio>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

extern "C" int QVELEnclosureExpanderInfoGet(const char *szExpanderName, EXPANDER_INFO_LIST *pInfo, BOOL master) {
    if (pInfo == nullptr || szExpanderName == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    pInfo->master = master;
    std::snprintf(pInfo->szExpanderName, sizeof pInfo->szExpanderName, "%s", szExpanderName);
    if (QVELSESExpanderDevNodeGet(szExpanderName, pInfo->szExpanderDevNode, sizeof pInfo->szExpanderDevNode) != 0) {
        QLOG_ERR_LAST("QVELSESExpanderDevNodeGet() failed. expandername:%s ", szExpanderName);
        return -1;
    }
    char path[4096];
    unsigned long long address = 0;
    int n = std::snprintf(path, sizeof path, QVEL_SYSFS_SAS_DEVICE "%s/sas_address", szExpanderName);
    // A path that was cut off would name another file, so it counts as a failed read.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || QVELEnclosureSASAddressGet(path, &address) != 0) {
        QLOG_ERR_LAST("QVELEnclosureSASAddressGet() failed. expandername:%s ", szExpanderName);
        return -1;
    }
    if (QVELEnclosureExpanderModelGet(szExpanderName, pInfo->szModelName, sizeof pInfo->szModelName) != 0) {
        QLOG_ERR_LAST("QVELEnclosureExpanderModelGet() failed. expandername:%s ", szExpanderName);
        return -1;
    }
    pInfo->address = address;
    // Master and slave expanders have separate id lookups. The result is stored unchecked, so an
    // unrecognised model does not fail the call.
    pInfo->expanderID = master ? QVELMasterExpanderModelIdGet(szExpanderName) : QVELSlaveExpanderModelIdGet(szExpanderName);
    // The node comes back unlinked; adding it to a list is up to the caller.
    pInfo->pNext = nullptr;
    return 0;
}

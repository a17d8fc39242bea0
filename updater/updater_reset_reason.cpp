// After a failed upgrade the package services drop the upgrade's entry from
// their "custom" lists (the runtime layer of their configurations).

#include "qvel/service.h"
#include "qvel/support/log.hpp"
#include "qvel/szlist.h"
#include "updater/closing.h"

namespace {
constexpr const char *kUpgradeReason = "nxm-upgrade";
}  // namespace

extern "C" void UPDTResetUpgradeReason(void) {
    PQLIBSZLIST services = QLIBCSzListAlloc(1024);
    PQLIBSZLIST custom = QLIBCSzListAlloc(1024);
    // Freed through the variables: both lists may move while they grow.
    struct Guard {
        PQLIBSZLIST &a, &b;
        ~Guard() {
            QLIBCSzListFree(a);
            QLIBCSzListFree(b);
        }
    } guard{services, custom};
    if (services == nullptr || custom == nullptr) {
        QLOG_ERR_LAST("Failed to alloc list ");
        return;
    }
    if (QVELServiceEnum(&services) < 0) {
        QLOG_ERR_LAST("Failed to enum service ");
        return;
    }
    for (int i = 0; i < services->nItem; ++i) {
        const char *name = QLIBCSzListGet(services, i);
        if (name == nullptr || !QVELServiceIsPackage(name)) continue;
        QLIBCSzListReset(custom);
        if (QVELServiceCfgConfigInfoGet(name, QVEL_SERVICE_CFG_CUSTOM, &custom) < 0) {
            QLOG_ERR_LAST("Failed to get info of %s ", name);
            continue;
        }
        int index = QLIBCSzListFind(custom, kUpgradeReason);
        if (index < 0) continue;
        if (QLIBCSzListRemove(custom, index) == nullptr ||
            QVELServiceCfgConfigInfoSet(name, QVEL_SERVICE_CFG_CUSTOM, custom) < 0)
            QLOG_ERR_LAST("Failed to reset %s ", name);
    }
}

// Disks and wide ports of the enclosures built around expanders: what each
// expander's phys lead to, read from its SMP phy list through the phy usages
// of its spec, and the block devices sysfs shows below its end devices.
#include <cstdio>
#include <cstring>

#include "owned.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "sysfs_internal.hpp"

namespace {

using qvel::enclosure::GlobResult;

using qvel::enclosure::ExpanderSpec;
using qvel::enclosure::PhyList;

bool IsWidePort(int usage) { return usage >= QVEL_SAS_PHY_WIDE_PORT1 && usage <= QVEL_SAS_PHY_WIDE_PORT4; }

ExpanderSpec SpecOf(QVEL_SAS_EXPANDER_MODEL_ID id) {
    ExpanderSpec spec;
    if (QVELEnclosureExpanderSpecGet(id, spec.address()) != 0) spec.reset();
    return spec;
}

// The enclosure's wide port of that number, or null (logged) when the record
// has no such port.
WIDEPORT_INFO *LocalWidePort(ENCLOSURE_INFO *pEnc, int usage) {
    if (pEnc->widePortInfo == nullptr || usage > pEnc->widePortNumber) {
        QLOG_ERR("Wide port %d out of range: widePortNumber:%d in enclosure %llx, model:%s", usage,
                 pEnc->widePortNumber, pEnc->enclosureUnique, pEnc->szEnclosureName);
        return nullptr;
    }
    return &pEnc->widePortInfo[usage - 1];
}

// Checks the far side's usage r for the port w: the bind-4 rule (every phy of
// a wide port leads to the same address) and that r names a wide port.
bool RemoteUsageValid(const WIDEPORT_INFO &w, const SMP_PHY_INFO_LIST &phy, int r) {
    if (w.targetUnique != 0 && w.targetUnique != phy.attachedSasAddress) {
        QLOG_ERR_LAST("bind-4 linkage is illegal.");
        return false;
    }
    if (!IsWidePort(r)) {
        QLOG_ERR("Illegal targetPhyUsage %d, not remote wide port", r);
        return false;
    }
    return true;
}

// A host adapter on the port's phy (an end device).
bool LinkHostAdapter(const EXPANDER_INFO_LIST &e, const SMP_PHY_INFO_LIST &phy, WIDEPORT_INFO &w) {
    int hostId = 0;
    if (std::sscanf(e.szExpanderName, "expander-%d:", &hostId) != 1) {
        QLOG_ERR("failed to parse host id from expander name %s", e.szExpanderName);
        return false;
    }
    char hostName[32];
    std::snprintf(hostName, sizeof(hostName), "host%d", hostId);
    QVEL_SAS_HBA_MODEL_ID hbaId = QVELEnclosureHostControllerModelIdGet(hostName);
    if (hbaId == QVEL_SAS_HOST_ID_UNKNOWN) {
        w.targetPhyUsage = QVEL_SAS_PHY_HOSTPORT;
        w.targetPortType = QVEL_SAS_DOWNLINK;
        w.targetUnique = phy.attachedSasAddress;
        return true;
    }
    int r = QVELEnclosureHostPhyMappingGet(hbaId, phy.attachedPhyId);
    if (!RemoteUsageValid(w, phy, r)) return false;
    w.targetPhyUsage = static_cast<QVEL_SAS_PHY_TYPE>(r);
    w.targetPortType = QVEL_SAS_DOWNLINK;
    w.targetUnique = phy.attachedSasAddress;
    return true;
}

// The name of the expander with that SAS address into name (64 bytes); false
// when no expander has it.
bool ExpanderNameByAddress(unsigned long long address, char *name) {
    const char *pattern = "/sys/class/sas_device/expander-*/sas_address";
    GlobResult found;
    const int foundRc = found.Run(pattern);
    if (foundRc != 0 && foundRc != GLOB_NOMATCH) {
        QLOG_ERR("error in glob function error:%d path:%s", foundRc, pattern);
        return false;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        qvel::UniqueFile fp(std::fopen(found[i], "r"));
        unsigned long long value = 0;
        if (!fp || std::fscanf(fp.get(), "%llx", &value) != 1 || value != address) continue;
        const char *from = std::strstr(found[i], "expander");
        if (from == nullptr) {
            QLOG_ERR("szPtr is NULL when trying to strstr to get expander in %s", found[i]);
            continue;
        }
        std::snprintf(name, 64, "%.*s", static_cast<int>(std::strcspn(from, "/")), from);
        return true;
    }
    return false;
}

// Another expander on the port's phy.
bool LinkExpander(const SMP_PHY_INFO_LIST &phy, WIDEPORT_INFO &w) {
    if (phy.attachedSasAddress == 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    char name[64];
    if (!ExpanderNameByAddress(phy.attachedSasAddress, name)) return false;
    QVEL_SAS_EXPANDER_MODEL_ID remoteId = QVELAlExpanderModelIdGet(name);
    if (remoteId == QVEL_EXPANDER_ID_UNKNOWN) return false;
    int r = QVELEnclosureExpanderPhyMapping(remoteId, phy.attachedPhyId);
    if (!RemoteUsageValid(w, phy, r)) return false;
    ExpanderSpec remote = SpecOf(remoteId);
    if (!remote) {
        QLOG_ERR("Failed to get model spec of %d", remoteId);
        return false;
    }
    if (remote->encPortType == nullptr || r > remote->widePortNumber) {
        QLOG_ERR("Wide port %d out of range: widePortNumber:%d of expander model %d", r, remote->widePortNumber,
                 remoteId);
        return false;
    }
    w.targetPhyUsage = static_cast<QVEL_SAS_PHY_TYPE>(r);
    w.targetPortType = remote->encPortType[r - 1];
    w.targetUnique = phy.attachedSasAddress;
    return true;
}

// The wide ports that the expander's phys belong to: their direction, and
// what is cabled to them. -1 when the expander cannot be examined at all.
int EnclosurePortStatusGet(ENCLOSURE_INFO *pEnc, const EXPANDER_INFO_LIST &e, const SMP_PHY_INFO_LIST *pPhyList,
                           int *pNotAllReady) {
    if (pPhyList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    ExpanderSpec spec = SpecOf(e.expanderID);
    if (!spec) {
        QLOG_ERR("Failed to get model spec of %d", e.expanderID);
        return -1;
    }
    for (const SMP_PHY_INFO_LIST *p = pPhyList; p != nullptr; p = p->pNext) {
        int u = QVELEnclosureExpanderPhyMapping(e.expanderID, p->phyIndex);
        if (!IsWidePort(u)) continue;
        WIDEPORT_INFO *w = LocalWidePort(pEnc, u);
        if (w == nullptr || spec->encPortType == nullptr || u > spec->widePortNumber) {
            if (w != nullptr)
                QLOG_ERR("Wide port %d out of range: widePortNumber:%d of expander model %d", u,
                         spec->widePortNumber, e.expanderID);
            *pNotAllReady = 1;
            continue;
        }
        w->localPortType = spec->encPortType[u - 1];
        switch (p->attachedDeviceType) {
        case 1:
            if (!LinkHostAdapter(e, *p, *w)) {
                QLOG_ERR("Failed to get remote HBA's phy spec.");
                *pNotAllReady = 1;
            }
            break;
        case 2:
        case 3:
            if (!LinkExpander(*p, *w)) {
                QLOG_ERR("Failed to get remote expander's phy spec.");
                *pNotAllReady = 1;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

}  // namespace

extern "C" int QVELEnclosureExpanderDiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady) {
    if (pList == nullptr || pNotAllReady == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext) {
        ENCLOSURE_INFO *enc = node->pEnclosure;
        if (enc == nullptr) continue;
        for (EXPANDER_INFO_LIST *e = enc->expanderInfoList; e != nullptr; e = e->pNext) {
            SMP_PHY_INFO_LIST *raw = nullptr;
            if (QVELSMPExpanderPhyEnum(e->address, &raw) != 0) {
                QLOG_ERR_LAST("QVELSMPExpanderPhyEnum() failed. ExpanderAddress:%llx", e->address);
                *pNotAllReady = 1;
                continue;
            }
            PhyList phys(raw);
            if (EnclosurePortStatusGet(enc, *e, phys.get(), pNotAllReady) != 0) {
                QLOG_ERR_LAST("EnclosurePortStatusGet() failed. ");
                *pNotAllReady = 1;
                continue;
            }
            if (EnclosureDiskStatusGet(enc, e, phys.get()) != 0) {
                QLOG_ERR_LAST("EnclosureDiskStatusGet() failed. ");
                *pNotAllReady = 1;
            }
        }
    }
    return 0;
}

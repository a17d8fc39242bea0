// The pseudo enclosure: a server whose disk slots hang straight off its SAS
// host adapters. Built from the adapters the library knows; its disk slots
// are filled from the disks on the adapters' phys, its wide ports from the
// expanders cabled to the adapters' external ports.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "enclosure_direct_host_enc_info_get.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "sysfs_internal.hpp"

namespace {

using qvel::enclosure::GlobResult;

struct EncFree {
    void operator()(ENCLOSURE_INFO *p) const { QVELEnclosureInfoFree(p); }
};
struct ListFree {
    void operator()(QLIBSZLIST *p) const { QLIBCSzListFree(p); }
};
struct HostSpecFree {
    void operator()(sas_hba_module_t *p) const { QVELEnclosureHostSpecFree(p); }
};
struct ExpanderSpecFree {
    void operator()(sas_expander_module_t *p) const { QVELEnclosureExpanderSpecFree(p); }
};
struct PhyListFree {
    void operator()(SMP_PHY_INFO_LIST *p) const { QVELSMPExpanderPhyListFree(p); }
};

bool IsWidePort(int usage) { return usage >= QVEL_SAS_PHY_WIDE_PORT1 && usage <= QVEL_SAS_PHY_WIDE_PORT4; }

// Server models with a pseudo enclosure and the enclosure model each gets.
QVEL_SAS_ENC_MODEL_ID PseudoEncModel() {
    char model[128];
    if (QVELEnclosureHwVersionGet(model, sizeof(model)) != 0) {
        QLOG_ERR("Failed to get HW version");
        return QVEL_SAS_MODEL_ID_UNKNOWN;
    }
    static const struct {
        const char *model;
        QVEL_SAS_ENC_MODEL_ID id;
    } kModels[] = {{"LN7938", QVEL_LN7938}, {"KT63928qe+", QVEL_KT63928qep}, {"LN5638", QVEL_LN5638},
                   {"LN7292", QVEL_LN7292}};
    for (const auto &m : kModels)
        if (std::strcmp(model, m.model) == 0) return m.id;
    QLOG_ERR("Unknown Model:%s to get model ID", model);
    return QVEL_SAS_MODEL_ID_UNKNOWN;
}

// The wide ports of one adapter: each phy the adapter spec marks as a wide
// port points down to whatever expander is cabled to it.
int HostPortStatusGet(ENCLOSURE_INFO *pEnc, const HBA_INFO_LIST &h) {
    sas_hba_module_t *rawSpec = nullptr;
    if (QVELEnclosureHostSpecGet(h.HBAModelID, &rawSpec) != 0) {
        QLOG_ERR("Failed to get model spec: %d", h.HBAModelID);
        return -1;
    }
    std::unique_ptr<sas_hba_module_t, HostSpecFree> spec(rawSpec);
    for (int p = 0; p < spec->phyNumber; ++p) {
        int port = spec->phyMap[p];
        if (!IsWidePort(port)) continue;
        if (pEnc->widePortInfo == nullptr || port > pEnc->widePortNumber) {
            QLOG_ERR("Wide port %d out of range: widePortNumber:%d in host %llx, model:%s", port,
                     pEnc->widePortNumber, pEnc->enclosureUnique, pEnc->szEnclosureName);
            return -1;
        }
        WIDEPORT_INFO &w = pEnc->widePortInfo[port - 1];
        w.localPortType = QVEL_SAS_DOWNLINK;
        unsigned long long address = 0;
        int usage = 0;
        char expander[64] = {};
        int rc = qvel::enclosure::HbaPhyRemoteAddrGet(h.iHostId, p, &address, &usage, expander);
        if (rc == 1) {
            w.targetUnique = 0;
            w.targetPhyUsage = QVEL_SAS_PHY_NOT_ATTACHED;
            w.targetPortType = QVEL_SAS_DOWNLINK;
            continue;
        }
        if (rc != 0) {
            QLOG_ERR("HostPhyRemoteAddrGet() failed");
            return -1;
        }
        QVEL_SAS_EXPANDER_MODEL_ID remoteId = QVELAlExpanderModelIdGet(expander);
        sas_expander_module_t *rawRemote = nullptr;
        if (QVELEnclosureExpanderSpecGet(remoteId, &rawRemote) != 0) {
            QLOG_ERR("Failed to get model spec of %d", remoteId);
            return -1;
        }
        std::unique_ptr<sas_expander_module_t, ExpanderSpecFree> remote(rawRemote);
        if (!IsWidePort(usage) || usage > remote->widePortNumber || remote->encPortType == nullptr) {
            QLIBC_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        w.targetPhyUsage = static_cast<QVEL_SAS_PHY_TYPE>(usage);
        w.targetUnique = address;
        w.targetPortType = remote->encPortType[usage - 1];
    }
    return 0;
}

}  // namespace

namespace qvel::enclosure {

int HbaPhyRemoteAddrGet(int hostId, int phy, unsigned long long *pAddress, int *pUsage, char *szExpanderName) {
    if (pAddress == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (szExpanderName == nullptr || pUsage == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        QLOG_ERR("Failed to get host phy remote usage");
        return -1;
    }
    char pattern[512];
    std::snprintf(pattern, sizeof(pattern), "%s%d/device/phy-*:%d/port/expander-*/sas_device/expander-*/sas_address",
                  QVEL_SYSFS_SAS_HOST "host", hostId, phy);
    GlobResult found;
    const int foundRc = found.Run(pattern);
    if (foundRc == GLOB_NOMATCH) return 1;
    if (foundRc != 0) {
        QLOG_ERR("error in glob function error:%d path:%s", foundRc, pattern);
        return -1;
    }
    {
        qvel::UniqueFile fp(std::fopen(found[0], "r"));
        if (!fp) {
            QLOG_ERR("Fail to fopen path: %s", found[0]);
            return -1;
        }
        if (std::fscanf(fp.get(), "%llx", pAddress) != 1) {
            QLOG_ERR("Fail to read file: %s", found[0]);
            return -1;
        }
    }
    const char *name = std::strstr(found[0], "expander");
    if (name == nullptr) {
        QLOG_ERR("szPtr is NULL when trying to strstr to get expander in %s", found[0]);
        return -1;
    }
    std::snprintf(szExpanderName, 64, "%s", name);
    char *slash = std::strchr(szExpanderName, '/');
    if (slash == nullptr) {
        QLOG_ERR("szPtr is NULL when trying to strchr in %s", szExpanderName);
        return -1;
    }
    *slash = '\0';
    SMP_PHY_INFO_LIST *raw = nullptr;
    if (QVELSMPExpanderPhyEnum(*pAddress, &raw) != 0) {
        QLOG_ERR("QVELSMPExpanderPhyEnum() failed.");
        QLOG_ERR("Failed to get host phy remote usage");
        return -1;
    }
    std::unique_ptr<SMP_PHY_INFO_LIST, PhyListFree> phys(raw);
    const SMP_PHY_INFO_LIST *link = phys.get();
    while (link != nullptr && link->attachedPhyId != phy) link = link->pNext;
    if (link == nullptr) return 1;
    int usage = QVELEnclosureExpanderPhyMapping(QVELAlExpanderModelIdGet(szExpanderName), link->phyIndex);
    if (usage == -1) {
        QLOG_ERR("QVELEnclosureExpanderPhyMapping() failed.");
        QLOG_ERR("Failed to get host phy remote usage");
        return -1;
    }
    *pUsage = usage;
    return 0;
}

int HbaDiskStatusGet(ENCLOSURE_INFO *pEnc, int hostId, QVEL_SAS_HBA_MODEL_ID modelId) {
    if (pEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char pattern[512];
    std::snprintf(pattern, sizeof(pattern), "%s/host%d/device/port-*/end_device-*/target*/*/block:*",
                  QVEL_SYSFS_SAS_HOST, hostId);
    GlobResult disks;
    const int disksRc = disks.Run(pattern);
    if (disksRc == GLOB_NOMATCH) return 0;
    if (disksRc != 0) {
        QLOG_ERR("error in glob function error:%d path:%s", disksRc, pattern);
        return -1;
    }
    for (std::size_t i = 0; i < disks.size(); ++i) {
        int diskId = 0;
        if (QVELEnclosureDiskIdGetByPath(disks[i], &diskId) != 0) continue;
        char phyPattern[256];
        std::snprintf(phyPattern, sizeof(phyPattern), "/sys/block/sas%d/device/../../../phy-*", diskId);
        GlobResult phys;
        const int physRc = phys.Run(phyPattern);
        if (physRc != 0 || phys.size() == 0) {
            QLOG_ERR("failed to use glob to find disk path:%s", phyPattern);
            continue;
        }
        const char *colon = std::strrchr(phys[0], ':');
        if (colon == nullptr) continue;
        int phy = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
        int usage = QVELEnclosureHostPhyMappingGet(modelId, phy);
        if (usage >= QVEL_SAS_PHY_DISK1 && usage <= QVEL_SAS_PHY_DISK60) {
            int idx = usage - QVEL_SAS_PHY_DISK1;
            if (idx < pEnc->diskMax && pEnc->diskId != nullptr)
                pEnc->diskId[idx] = diskId;
            else
                QLOG_ERR("DiskIdx out of range: diskIdx:%d of diskId:%d diskMax:%d in host %llx, model:%s", idx,
                         diskId, pEnc->diskMax, pEnc->enclosureUnique, pEnc->szEnclosureName);
        } else {
            QLOG_ERR("Unknown DiskIdx: diskIdx:%d of diskId:%d diskMax:%d in host %llx, model:%s", usage, diskId,
                     pEnc->diskMax, pEnc->enclosureUnique, pEnc->szEnclosureName);
        }
    }
    return 0;
}

int HbaDiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady) {
    if (pList == nullptr || pNotAllReady == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext) {
        ENCLOSURE_INFO *enc = node->pEnclosure;
        if (enc == nullptr) continue;
        for (const HBA_INFO_LIST *h = enc->HBAInfoList; h != nullptr; h = h->pNext) {
            if (HbaDiskStatusGet(enc, h->iHostId, h->HBAModelID) != 0) {
                QLOG_ERR_LAST("HostDiskStatusGet() failed. ");
                *pNotAllReady = 1;
                continue;
            }
            if (HostPortStatusGet(enc, *h) != 0) {
                QLOG_ERR_LAST("HostPortStatusGet() failed. ");
                *pNotAllReady = 1;
            }
        }
    }
    return 0;
}

}  // namespace qvel::enclosure

extern "C" int QVELEnclosurePseudoEncInfoGet(ENCLOSURE_INFO **ppEnc) {
    if (ppEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppEnc = nullptr;
    std::unique_ptr<QLIBSZLIST, ListFree> hosts(QLIBCSzListAlloc(512));
    if (!hosts) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    PQLIBSZLIST raw = hosts.release();
    int rc = SASHostEnum(&raw);
    hosts.reset(raw);
    if (rc != 0) {
        QLOG_ERR("SASHostEnum() failed.");
        return -1;
    }
    // Only the adapters the library knows take part.
    for (int i = hosts->nItem - 1; i >= 0; --i)
        if (QVELEnclosureHostControllerModelIdGet(QLIBCSzListGet(hosts.get(), i)) == QVEL_SAS_HOST_ID_UNKNOWN)
            QLIBCSzListRemove(hosts.get(), i);
    if (hosts->nItem == 0) return 0;

    ENCLOSURE_INFO *rawEnc = nullptr;
    if (QVELEnclosureInfoInit(&rawEnc, PseudoEncModel()) != 0) return -1;
    std::unique_ptr<ENCLOSURE_INFO, EncFree> enc(rawEnc);
    HBA_INFO_LIST **tail = &enc->HBAInfoList;
    for (int i = 0; i < hosts->nItem; ++i) {
        const char *name = QLIBCSzListGet(hosts.get(), i);
        QVEL_SAS_HBA_MODEL_ID modelId = QVELEnclosureHostControllerModelIdGet(name);
        int hostId = 0;
        if (std::sscanf(name, "host%d", &hostId) != 1) {
            QLOG_ERR("failed to parse host id from host name %s", name);
            return -1;
        }
        char addressPath[256];
        std::snprintf(addressPath, sizeof(addressPath), "%shost%d/device/scsi_host/host%d/host_sas_address",
                      QVEL_SYSFS_SAS_HOST, hostId, hostId);
        unsigned long long address = 0;
        if (QVELEnclosureSASAddressGet(addressPath, &address) != 0) {
            QLOG_ERR("QVELEnclosureSASAddressGet() failed. HostAddrPath:%s ", addressPath);
            return -1;
        }
        auto *hba = static_cast<HBA_INFO_LIST *>(std::calloc(1, sizeof(HBA_INFO_LIST)));
        if (hba == nullptr) {
            QLOG_ERR("Failed to allocate hba info list node");
            return -1;
        }
        hba->iHostId = hostId;
        hba->address = address;
        std::snprintf(hba->szHostName, sizeof(hba->szHostName), "%s", name);
        hba->HBAModelID = modelId;
        *tail = hba;
        tail = &hba->pNext;
    }
    *ppEnc = enc.release();
    return 0;
}

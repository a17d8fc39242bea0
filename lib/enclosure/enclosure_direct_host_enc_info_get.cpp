// The pseudo enclosure: a server whose disk slots hang straight off its SAS
// host adapters. Built from the adapters the library knows; its disk slots
// and wide ports are filled later (QVELEnclosureHBADiskInfoFill). The lines of
// that group name this file (log_as.hpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "owned.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

namespace {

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

}  // namespace

extern "C" int QVELEnclosurePseudoEncInfoGet(ENCLOSURE_INFO **ppEnc) {
    if (ppEnc == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppEnc = nullptr;
    qvel::enclosure::SzList hosts(QLIBCSzListAlloc(512));
    if (!hosts) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (SASHostEnum(hosts.address()) != 0) {
        QLOG_ERR("SASHostEnum() failed.");
        return -1;
    }
    // Only the adapters the library knows take part. An id costs reads of
    // sysfs and of the server model: each is read once and kept.
    std::unique_ptr<QVEL_SAS_HBA_MODEL_ID, decltype(&std::free)> ids(
        static_cast<QVEL_SAS_HBA_MODEL_ID *>(
            std::calloc(static_cast<size_t>(hosts->nItem) + 1, sizeof(QVEL_SAS_HBA_MODEL_ID))),
        &std::free);
    if (!ids) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int known = 0;
    for (int i = hosts->nItem - 1; i >= 0; --i) {
        ids.get()[i] = QVELEnclosureHostControllerModelIdGet(QLIBCSzListGet(hosts.get(), i));
        if (ids.get()[i] != QVEL_SAS_HOST_ID_UNKNOWN) ++known;
    }
    if (known == 0) return 0;

    qvel::enclosure::EnclosureInfo enc;
    if (QVELEnclosureInfoInit(enc.address(), PseudoEncModel()) != 0) return -1;
    HBA_INFO_LIST **tail = &enc->HBAInfoList;
    for (int i = 0; i < hosts->nItem; ++i) {
        const QVEL_SAS_HBA_MODEL_ID modelId = ids.get()[i];
        if (modelId == QVEL_SAS_HOST_ID_UNKNOWN) continue;
        const char *name = QLIBCSzListGet(hosts.get(), i);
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

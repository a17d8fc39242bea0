// Brings the expander firmware and configuration of every enclosure that needs
// it up to the images of a firmware folder (one subdirectory per model). Each
// enclosure gets an individual copy of the configuration image that carries
// its own SAS address and module serial; whatever fails puts the enclosure in
// the failure list, which the caller reads afterwards.
#include <unistd.h>

#include <cstdio>

#include "enclosure/owned.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"

namespace {
constexpr const char *kFirmwareImage = "sas3xfw.fw";
constexpr const char *kConfigImage = "unit.bin";
constexpr int kSerialTries = 10;

using qvel::enclosure::EnclosureList;
using qvel::enclosure::FwInfoList;
using qvel::enclosure::SzHash;

// Enters the enclosure in the failure list, or rewrites its section when it
// is there from an earlier run.
void RecordFailure(ENC_FW_UPDATE_INFO *pNeed) {
    pNeed->updatedStatus = QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_FAILING;
    SzHash hash(QVELEnclosureFWUpdateInfoToHash(pNeed));
    bool written = false;
    if (!hash) {
        QLOG_ERR("Failed to convert ENC_FW_UPDATE_INFO to hash");
    } else {
        char section[36];
        snprintf(section, sizeof(section), "%llx", pNeed->unique);
        const int added = QLIBCFileAddSection(QVEL_ENC_FW_UPDATE_FAIL_LIST, section, hash.get(), nullptr);
        if (added == -1) {
            QLOG_ERR("Failed to add section");
        } else if (added == 0 &&
                   QLIBCFileSetSection(QVEL_ENC_FW_UPDATE_FAIL_LIST, section, nullptr, hash.get(), nullptr) == -1) {
            QLOG_ERR("Failed to set section");
        } else {
            written = true;
        }
    }
    if (!written) QLOG_ERR("Failed to add update fail enclosure of %llx into file", pNeed->unique);
}

// The individual configuration image of one enclosure in the run-time folder:
// the copy, its SAS address and its module serial. False when any step failed.
bool PrepareConfigCopy(ENCLOSURE_INFO *pEnc, const char *szConfig, const char *szCopy) {
    if (QVELEnclosureRunQvelsasFolderCreate() != 0) return false;
    if (QLIBCProcExecl("/bin/cp", SPAWN_DEFAULT, szConfig, szCopy, static_cast<const char *>(nullptr)) != 0) {
        QLOG_ERR("Failed to copy config binary to %s", QVEL_RUN_QVELSAS_FOLDER);
        return false;
    }
    if (QVELLSIFirmwareFileSASAddrModify(QVEL_ENC_CONFIG_SAS_ADDR_PLACEHOLDER, pEnc->enclosureUnique, szCopy) != 0) {
        QLOG_ERR("Failed to Modify the SAS address");
        return false;
    }
    char serial[64] = {};
    bool haveSerial = false;
    for (int i = 0; i < kSerialTries && !haveSerial; ++i)
        haveSerial = QVELEnclosureModuleSNGet(pEnc, serial, sizeof(serial)) == 0;
    if (!haveSerial) {
        QLOG_ERR("Failed to get module SN of %llx", pEnc->enclosureUnique);
        return false;
    }
    serial[sizeof(serial) - 1] = '\0';
    if (QVELLSIFirmwareFileSNModify(QVEL_ENC_CONFIG_SN_PLACEHOLDER, serial, szCopy) != 0) {
        QLOG_ERR("Failed to Modify the SN");
        return false;
    }
    return true;
}

// One enclosure from its need record to written images; false sends it to
// the failure list.
bool UpdateOne(const char *szFwDir, ENCLOSURE_LIST *pEncs, ENC_FW_UPDATE_INFO *pNeed) {
    ENCLOSURE_INFO *pEnc = nullptr;
    if (QVELEnclosureGet(pEncs, &pEnc, pNeed->unique) == -1)
        QLOG_ERR("QVELEnclosureGet() failed. unique:%llx\n", pNeed->unique);

    char firmware[4096];
    char config[4096];
    snprintf(firmware, sizeof(firmware), "%s/%s/%s", szFwDir, pNeed->szModelName, kFirmwareImage);
    snprintf(config, sizeof(config), "%s/%s/%s", szFwDir, pNeed->szModelName, kConfigImage);
    if (!QLIBCFileExist(firmware)) {
        QLOG_ERR("Firmaware binary of %s doesn't exist", pNeed->szModelName);
        QLOG_ERR("Failed to find required binary");
        return false;
    }
    if (!QLIBCFileExist(config)) {
        QLOG_ERR("Configuration binary of %s doesn't exist", pNeed->szModelName);
        QLOG_ERR("Failed to find required binary");
        return false;
    }
    if (pEnc == nullptr) QLOG_ERR("Bad parameter");
    char copy[4096] = {};
    if (pEnc != nullptr)
        snprintf(copy, sizeof(copy), QVEL_RUN_QVELSAS_FOLDER "%llx_%s", pEnc->enclosureUnique, kConfigImage);
    if (pEnc == nullptr || !PrepareConfigCopy(pEnc, config, copy)) {
        QLOG_ERR("Failed to prepare individual config binary of %llx", pNeed->unique);
        return false;
    }
    // Counted before the write, so that a write that fails still counts.
    if (QVELEnclosureFirmwareUpdateRecordToFile(pNeed) != 0) QLOG_ERR("Failed to record update operation into file");

    QLOG_ERR("Updating FW of %llx, using %s", pNeed->unique, firmware);
    if (QVELEnclosureFirmwareUpdate(pEnc, firmware) == -1) {
        QLOG_ERR("Failed to update fw of %llx", pNeed->unique);
        return false;
    }
    QLOG_ERR("Updating config of %llx, using %s", pNeed->unique, copy);
    if (QVELEnclosureConfigUpdate(pEnc, copy) == -1) {
        QLOG_ERR("Failed to update config of %llx", pNeed->unique);
        return false;
    }
    unlink(copy);
    return true;
}
}  // namespace

extern "C" int QVELEnclosureFirmwareAutoUpdateAll(const char *szFwDir) {
    if (szFwDir == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    FwInfoList need;
    if (QVELEnclosureFirmNeedUpdateListGet(need.address()) != 0) {
        QLOG_ERR("Failed to get list of enclosure needed to be update");
        return -1;
    }
    if (!need) return 0;

    EnclosureList encs;
    if (QVELEnclosureListEnum(encs.address()) != 0) {
        QLOG_ERR("Fail to QVELEnclosureListEnum().");
        return -1;
    }
    for (ENC_FW_UPDATE_INFO *pNeed = need.get(); pNeed != nullptr; pNeed = pNeed->pNext)
        if (!UpdateOne(szFwDir, encs.get(), pNeed)) RecordFailure(pNeed);
    return 0;
}

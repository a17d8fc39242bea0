// Which enclosures need an expander firmware update (computed live from the
// enclosure chain, or read from its cache) and which failed their last update
// (the failure list the auto-update writes). Delivered as one object module,
// so every function of the group lives here.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "enclosure/owned.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "qvel/szlist.h"
#include "qvel/support/log.hpp"

namespace {
constexpr size_t kModelPrefixLen = 9;  // "Quarvell-"
constexpr int kSectionListSize = 512;

using InfoList = qvel::enclosure::FwInfoList;
using qvel::enclosure::EnclosureList;
using qvel::enclosure::ExpanderSpec;
using qvel::enclosure::SzHash;
using qvel::enclosure::SzList;

// A file may carry any number as the state; read it as the int it is.
int StatusOf(const ENC_FW_UPDATE_INFO *node) {
    int v;
    static_assert(sizeof(v) == sizeof(node->updatedStatus));
    std::memcpy(&v, &node->updatedStatus, sizeof(v));
    return v;
}

// Appends a node to a list held by the caller; the list takes it either way.
void Append(InfoList &list, ENC_FW_UPDATE_INFO *node) { QVELEnclosureFWUpdateInfoAdd(list.address(), node); }

// The reader behind the three FromCache functions: every section of the file
// that reads as a record, in file order. A missing file is an empty list.
int QVELEnclosureFirmUpdateInfoListGetFromCache(ENC_FW_UPDATE_INFO **ppList, const char *szPath) {
    if (ppList == nullptr || szPath == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    if (!QLIBCFileExist(szPath)) {
        *ppList = nullptr;
        return 0;
    }
    SzList sections(QLIBCSzListAlloc(kSectionListSize));
    if (!sections) {
        QLOG_ERR("ERR_OUT_OF_MEMORY");
        return -1;
    }
    if (QLIBCFileEnumSection(szPath, sections.address()) < 0) {
        QLOG_ERR("Failed to enum sections from %s", szPath);
        return -1;
    }
    InfoList list;
    for (int i = 0;; ++i) {
        const char *name = QLIBCSzListGet(sections.get(), i);
        if (name == nullptr) break;
        ENC_FW_UPDATE_INFO *node = QVELEnclosureSectionHashToEncFWUpdateInfo(name, szPath);
        if (node == nullptr) continue;  // the reader said why
        Append(list, node);
    }
    *ppList = list.release();
    return 0;
}
}  // namespace

extern "C" int QVELEnclosureFirmNeedUpdateListGet(ENC_FW_UPDATE_INFO **ppList) {
    if (ppList == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    const int encMax = QVELEnclosureEncMaxGet();
    if (encMax <= 0) return -1;  // not configured: no enclosures to look at

    EnclosureList encs;
    if (QVELEnclosureListEnum(encs.address()) != 0) {
        QLOG_ERR("Failed to enum enclosure list");
        return -1;
    }
    InfoList list;
    int position = 0;
    for (ENCLOSURE_LIST *cur = QVELEnclosureListHeadGet(encs.get(), FALSE); cur != nullptr && position <= encMax;
         cur = QVELEnclosureListNextGet(encs.get(), cur), ++position) {
        const ENCLOSURE_INFO *enc = cur->pEnclosure;
        if (enc == nullptr) continue;
        BOOL upToDate = FALSE;
        if (QVELEnclosureExpanderFirmwareIsUpToDate(enc, &upToDate) != 0) {
            QLOG_ERR("Failed to check is firmware up to date: %llx", enc->enclosureUnique);
            continue;
        }
        if (upToDate) continue;
        InfoList node(QVELEnclosureFWUpdateInfoInit());
        if (!node) {
            QLOG_ERR("Failed to init enc fw update info");
            continue;
        }
        if (enc->expanderInfoList == nullptr) {
            QLOG_ERR("There's no expanderInfoList: %llu", enc->enclosureUnique);
            return -1;
        }
        ExpanderSpec spec;
        const int expanderId = enc->expanderInfoList->expanderID;
        if (QVELEnclosureExpanderSpecGet(enc->expanderInfoList->expanderID, spec.address()) != 0 || !spec) {
            QLOG_ERR("Failed to get model spec: %d", expanderId);
            continue;
        }
        node->encID = position;
        node->unique = enc->enclosureUnique;
        node->targetFwVersion = spec->fwVersion;
        const size_t nameLen = strnlen(enc->szEnclosureName, sizeof(enc->szEnclosureName));
        const char *model = nameLen > kModelPrefixLen ? enc->szEnclosureName + kModelPrefixLen : "";
        snprintf(node->szModelName, sizeof(node->szModelName), "%.*s",
                 static_cast<int>(nameLen > kModelPrefixLen ? nameLen - kModelPrefixLen : 0), model);
        if (QVELEnclosureFirmwareUpdateRecordStatusCheck(node.get()) != 0) QLOG_ERR("Failed to get record status");
        Append(list, node.release());
    }
    *ppList = list.release();
    return 0;
}

extern "C" int QVELEnclosureFirmNeedUpdateListGetFromCache(ENC_FW_UPDATE_INFO **ppList) {
    return QVELEnclosureFirmUpdateInfoListGetFromCache(ppList, QVEL_ENC_FW_NEED_UPDATE_CACHE);
}

extern "C" int QVELEnclosureFirmUpdateFailListFullGetFromCache(ENC_FW_UPDATE_INFO **ppList) {
    return QVELEnclosureFirmUpdateInfoListGetFromCache(ppList, QVEL_ENC_FW_UPDATE_FAIL_LIST);
}

extern "C" int QVELEnclosureFirmUpdateFailListRecordErrorGetFromCache(ENC_FW_UPDATE_INFO **ppList) {
    if (ppList == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    ENC_FW_UPDATE_INFO *head = nullptr;
    if (QVELEnclosureFirmUpdateFailListFullGetFromCache(&head) != 0) return -1;
    ENC_FW_UPDATE_INFO *node = head;
    while (node != nullptr) {
        ENC_FW_UPDATE_INFO *next = node->pNext;
        if (StatusOf(node) != QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_FAILING) {
            if (QVELEnclosureFWUpdateInfoRemove(&head, node) != 0) {
                QLOG_ERR("Failed to remove info from enc fw info list");
                QVELEnclosureFWUpdateInfoFree(head);
                return -1;
            }
            QVELEnclosureFWUpdateInfoFree(node);
        }
        node = next;
    }
    *ppList = head;
    return 0;
}

extern "C" int QVELEnclosureFirmNeedUpdateListCacheUpdate(void) {
    if (QVELEnclosureRunQvelsasFolderCreate() != 0) return -1;
    char tmp[sizeof(QVEL_ENC_FW_NEED_UPDATE_CACHE) + 32];
    snprintf(tmp, sizeof(tmp), "%s.%4d", QVEL_ENC_FW_NEED_UPDATE_CACHE, static_cast<int>(getpid()));
    // Always a fresh file: one left by an earlier process of the same id
    // would carry its sections into the cache.
    if ((unlink(tmp) != 0 && errno != ENOENT) || QLIBCFileTouch(tmp) != 0) {
        QLOG_ERR("Fail to touch %s", tmp);
        return -1;
    }
    InfoList list;
    if (QVELEnclosureFirmNeedUpdateListGet(list.address()) != 0) {
        unlink(tmp);
        QLOG_ERR("Failed to get list of enclosure needed to be update");
        return -1;
    }
    for (const ENC_FW_UPDATE_INFO *node = list.get(); node != nullptr; node = node->pNext) {
        SzHash hash(QVELEnclosureFWUpdateInfoToHash(node));
        if (!hash) {
            QLOG_ERR("Failed to convert ENC_FW_UPDATE_INFO to hash");
            continue;
        }
        char section[36];
        snprintf(section, sizeof(section), "%llx", node->unique);
        if (QLIBCFileAddSection(tmp, section, hash.get(), nullptr) == -1) {
            unlink(tmp);
            QLOG_ERR("Failed to add section");
            return -1;
        }
    }
    if (rename(tmp, QVEL_ENC_FW_NEED_UPDATE_CACHE) != 0) {
        unlink(tmp);
        QLOG_ERR("Fail to rename %s to %s", tmp, QVEL_ENC_FW_NEED_UPDATE_CACHE);
        return -1;
    }
    return 0;
}

extern "C" BOOL QVELEnclosureFirmUpdateFailCheck(void) {
    return QLIBCFileExist(QVEL_ENC_FW_UPDATE_FAIL_LIST) ? TRUE : FALSE;
}

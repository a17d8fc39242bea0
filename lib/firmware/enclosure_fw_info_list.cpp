// Lists of firmware-update information records and their file sections.
// Delivered as one object module, so every function of the group lives here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "enclosure/owned.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"

namespace {
constexpr int kHashSize = 512;
// Writer and reader below share these four key names. The reader needs all four, so renaming one
// makes sections stored under the old name fail to load.
constexpr const char *kKeyEncId = "encID";
constexpr const char *kKeyModelName = "modelName";
constexpr const char *kKeyFwTarVer = "fwTarVer";
constexpr const char *kKeyRecordState = "recordState";

using HashHolder = qvel::enclosure::SzHash;
using NodeHolder = qvel::enclosure::FwInfoList;

// A file may carry any number as the state; the C enum field holds it as an
// int, which C++ must not load as an enum outside its few named values.
static_assert(sizeof(QVEL_SAS_EXP_FW_UPD_RECORD_STATUS) == sizeof(int));
int LoadStatus(const ENC_FW_UPDATE_INFO *node) {
    int v;
    std::memcpy(&v, &node->updatedStatus, sizeof(v));
    return v;
}
void StoreStatus(ENC_FW_UPDATE_INFO *node, int v) { std::memcpy(&node->updatedStatus, &v, sizeof(v)); }
}  // namespace

// Gives the caller a zeroed node to be freed with QVELEnclosureFWUpdateInfoFree(), which uses the
// matching std::free(). Its null pNext already makes it a valid list of one.
extern "C" ENC_FW_UPDATE_INFO *QVELEnclosureFWUpdateInfoInit(void) {
    auto *node = static_cast<ENC_FW_UPDATE_INFO *>(std::calloc(1, sizeof(ENC_FW_UPDATE_INFO)));
    if (node == nullptr) {
        QLOG_ERR("Fail to alloc enc fw update info");
        return nullptr;
    }
    // Set by name, so the start state does not depend on UNKNOWN being the zero that calloc left.
    node->updatedStatus = QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_UNKNOWN;
    return node;
}

// Walks to the last link, so an empty list needs no case of its own. The node must not be in the
// list yet: adding the last node again would link it to itself and later walks would not end.
extern "C" int QVELEnclosureFWUpdateInfoAdd(ENC_FW_UPDATE_INFO **ppList, ENC_FW_UPDATE_INFO *pNode) {
    if (ppList == nullptr || pNode == nullptr) {
        QLOG_ERR("Bad parameter");
        return -1;
    }
    // The node keeps its own successors: a whole chain is appended.
    ENC_FW_UPDATE_INFO **tail = ppList;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = pNode;
    return 0;
}

extern "C" void QVELEnclosureFWUpdateInfoFree(ENC_FW_UPDATE_INFO *pList) {
    while (pList != nullptr) {
        // The successor has to be read before the node is freed.
        ENC_FW_UPDATE_INFO *next = pList->pNext;
        std::free(pList);
        pList = next;
    }
}

// Turns A, B, C into C, B, A by relinking the nodes in place, without allocating. An empty list
// counts as a bad parameter, not as a trivial success.
extern "C" int QVELEnclosureFWUpdateInfoReverse(ENC_FW_UPDATE_INFO **ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    ENC_FW_UPDATE_INFO *reversed = nullptr;
    ENC_FW_UPDATE_INFO *cur = *ppList;
    while (cur != nullptr) {
        ENC_FW_UPDATE_INFO *next = cur->pNext;
        cur->pNext = reversed;
        reversed = cur;
        cur = next;
    }
    *ppList = reversed;
    return 0;
}

extern "C" int QVELEnclosureFWUpdateInfoRemove(ENC_FW_UPDATE_INFO **ppList, ENC_FW_UPDATE_INFO *pNode) {
    if (ppList == nullptr || *ppList == nullptr || pNode == nullptr) {
        QLOG_ERR("Error parameter for QVELEnclosureListRemove()");
        return -1;
    }
    // The walk holds the address of the link that leads to each node, so removing the head updates
    // *ppList by the same assignment as any other removal.
    for (ENC_FW_UPDATE_INFO **link = ppList; *link != nullptr; link = &(*link)->pNext) {
        if (*link == pNode) {
            *link = pNode->pNext;
            // The removed node is not freed and goes back to the caller. Without this reset,
            // freeing it or adding it elsewhere would take the rest of the old list along.
            pNode->pNext = nullptr;
            break;
        }
    }
    return 0;  // a node that is not in the list is no failure
}

// Stores four fields. The node's unique value is not among them: the reader takes it from the
// section name, so whoever saves the hash must name the section with that value in hex. The caller
// owns the returned hash.
extern "C" PQLIBSZHASH QVELEnclosureFWUpdateInfoToHash(const ENC_FW_UPDATE_INFO *pNode) {
    if (pNode == nullptr) {
        QLOG_ERR("Bad parameter");
        return nullptr;
    }
    HashHolder hash(QLIBCSzHashAlloc(kHashSize));
    if (hash.get() == nullptr) {
        QLOG_ERR("Failed to allocate hash");
        return nullptr;
    }
    // Large enough for each number written here: at most 11 characters for an int and 16 hex
    // digits for a 64-bit long, plus the terminator.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%d", pNode->encID);
    if (QLIBCSzHashSetValue(hash.address(), kKeyEncId, buf) < 0) {
        QLOG_ERR("Set encID hash value fail");
        return nullptr;
    }
    // The field is 64 bytes; a name without its terminator is cut at 63.
    char model[sizeof(pNode->szModelName)];
    // The precision also limits how far the source is read; a plain %s would run past an
    // unterminated field looking for its end.
    std::snprintf(model, sizeof(model), "%.*s", static_cast<int>(sizeof(model) - 1), pNode->szModelName);
    if (QLIBCSzHashSetValue(hash.address(), kKeyModelName, model) < 0) {
        QLOG_ERR("Set model name hash value fail");
        return nullptr;
    }
    // Hex without a 0x prefix, matching the base 16 of the reader: 0x1a2b is stored as "1a2b".
    std::snprintf(buf, sizeof(buf), "%lx", pNode->targetFwVersion);
    if (QLIBCSzHashSetValue(hash.address(), kKeyFwTarVer, buf) < 0) {
        QLOG_ERR("Set %s hash value fail", kKeyFwTarVer);
        return nullptr;
    }
    std::snprintf(buf, sizeof(buf), "%d", LoadStatus(pNode));
    if (QLIBCSzHashSetValue(hash.address(), kKeyRecordState, buf) < 0) {
        QLOG_ERR("Set %s hash value fail", kKeyRecordState);
        return nullptr;
    }
    return hash.release();
}

// Rebuilds one node from a file section, the reverse of QVELEnclosureFWUpdateInfoToHash(). A
// missing key fails the whole record, so the caller gets a complete node or null.
extern "C" ENC_FW_UPDATE_INFO *QVELEnclosureSectionHashToEncFWUpdateInfo(const char *szSection,
                                                                       const char *szPath) {
    if (szSection == nullptr || szPath == nullptr) {
        QLOG_ERR("Bad parameter");
        return nullptr;
    }
    if (!QLIBCFileExist(szPath)) {
        QLOG_ERR("File not existed: %s", szPath);
        return nullptr;
    }
    HashHolder hash(QLIBCSzHashAlloc(kHashSize));
    if (hash.get() == nullptr) {
        QLOG_ERR("Failed to allocate hash");
        return nullptr;
    }
    if (QLIBCFileGetSection(szPath, szSection, hash.address()) < 0) {
        QLOG_ERR("Failed to get section hash: %s", szSection);
        return nullptr;
    }
    NodeHolder node(QVELEnclosureFWUpdateInfoInit());
    if (!node) {
        QLOG_ERR("Failed to init enc fw update info");
        return nullptr;
    }
    // The section name itself is the hex identifier: "1f" gives 31.
    node->unique = std::strtoull(szSection, nullptr, 16);

    const char *value = nullptr;
    // Leaves the found text in value, which the next call overwrites, so each value is converted
    // or copied before the next key is fetched.
    auto get = [&](const char *key) {
        value = QLIBCSzHashGetValue(hash.get(), key);
        if (value == nullptr) QLOG_ERR("Failed to get value of %s", key);
        return value != nullptr;
    };
    if (!get(kKeyEncId)) return nullptr;
    node->encID = static_cast<int>(std::strtol(value, nullptr, 10));
    if (!get(kKeyModelName)) return nullptr;
    // A name longer than the field is cut to fit and still terminated.
    std::snprintf(node->szModelName, sizeof(node->szModelName), "%s", value);
    if (!get(kKeyFwTarVer)) return nullptr;
    node->targetFwVersion = std::strtoul(value, nullptr, 16);
    if (!get(kKeyRecordState)) return nullptr;
    StoreStatus(node.get(), static_cast<int>(std::strtol(value, nullptr, 10)));
    return node.release();
}

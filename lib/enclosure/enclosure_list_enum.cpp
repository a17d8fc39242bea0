// The list of every SAS enclosure the server sees: master expanders first
// (one enclosure each), the pseudo enclosure of the host adapters in front,
// slave expanders joined to the enclosure they hang off, then disks and wide
// ports filled and the pseudo enclosure's ports linked back from the units.
#include <cstdlib>
#include <cstring>

#include "owned.hpp"
#include "qvel/conf.h"
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

namespace {

// The list built so far; released unless handed to the caller.
struct Building {
    // Owned by this object; null means an empty list.
    ENCLOSURE_LIST *head = nullptr;
    // Covers the early returns of QVELEnclosureListEnum once list exists, so no pass has to free
    // nodes already linked.
    ~Building() { QVELEnclosureListFree(head); }
    // Clearing head leaves the destructor an empty list, so the caller becomes the only owner.
    ENCLOSURE_LIST *release() {
        ENCLOSURE_LIST *h = head;
        head = nullptr;
        return h;
    }
    // Keeps the order of insertion. Walking the links rather than the nodes makes an empty list no
    // special case.
    void Append(ENCLOSURE_LIST *node) {
        ENCLOSURE_LIST **tail = &head;
        while (*tail != nullptr) tail = &(*tail)->pNext;
        *tail = node;
    }
};

// A new node for the record; on failure the record is freed.
ENCLOSURE_LIST *NodeFor(ENCLOSURE_INFO *enc) {
    ENCLOSURE_LIST *node = nullptr;
    if (QVELEnclosureListInit(&node) != 0) {
        QLOG_ERR_LAST("QVELEnclosureListInit() failed. ");
        QVELEnclosureInfoFree(enc);
        return nullptr;
    }
    // From here the node owns the record, and QVELEnclosureListFree releases both.
    node->pEnclosure = enc;
    return node;
}

// Gives a zeroed record filled in for the named expander, or null when memory or the query fails.
// The caller owns it until it is linked into an enclosure.
EXPANDER_INFO_LIST *NewExpander(const char *name, BOOL master) {
    auto *e = static_cast<EXPANDER_INFO_LIST *>(std::calloc(1, sizeof(EXPANDER_INFO_LIST)));
    if (e == nullptr) QLIBC_ERR(ERR_OUT_OF_MEMORY);
    // The null test comes first so that the query never gets a missing record; both failures then
    // share one exit, where freeing null does nothing.
    if (e == nullptr || QVELEnclosureExpanderInfoGet(name, e, master) != 0) {
        QLOG_ERR_LAST("QVELEnclosureExpanderInfoGet() failed. Expander:%s ", name);
        std::free(e);
        return nullptr;
    }
    return e;
}

// Pass 1: one enclosure per master expander whose enclosure model is known.
bool MasterPass(PQLIBSZLIST names, Building &list) {
    for (int i = 0; i < names->nItem; ++i) {
        const char *name = QLIBCSzListGet(names, i);
        // Two lookups in a row: name to master expander model, then that model to an enclosure
        // model. A name that ends up unknown is skipped without counting as a failure.
        QVEL_SAS_ENC_MODEL_ID encId = QVELEnclosureModelIdFromExpanderIDGet(QVELMasterExpanderModelIdGet(name));
        if (encId == QVEL_SAS_MODEL_ID_UNKNOWN) continue;
        ENCLOSURE_INFO *enc = nullptr;
        if (QVELEnclosureInfoInit(&enc, encId) != 0) {
            QLOG_ERR_LAST("QVELEnclosureInfoInit() failed. encID:%d ", encId);
            // A record that cannot be set up costs only this enclosure, whereas a failed expander
            // query below ends the whole enumeration.
            continue;
        }
        enc->expanderInfoList = NewExpander(name, TRUE);
        if (enc->expanderInfoList == nullptr) {
            // The record is not in the list yet, so the Building destructor would not reach it.
            QVELEnclosureInfoFree(enc);
            QLOG_ERR("Enum master expander enclosure failed.");
            return false;
        }
        ENCLOSURE_LIST *node = NodeFor(enc);
        // NodeFor has already freed enc, and with it must go no second free here.
        if (node == nullptr) {
            QLOG_ERR("Enum master expander enclosure failed.");
            return false;
        }
        list.Append(node);
    }
    return true;
}

// Pass 2: the pseudo enclosure, always the first node.
bool PseudoPass(Building &list) {
    ENCLOSURE_INFO *enc = nullptr;
    if (QVELEnclosurePseudoEncInfoGet(&enc) != 0) {
        QLOG_ERR_LAST("QVELEnclosurePseudoEncInfoGet() failed. please wait it become ready");
        QVELEnclosureInfoFree(enc);
        QLOG_ERR("Enum internal pseudo enclosure failed.");
        return false;
    }
    // Success with enc still null means there is no pseudo enclosure. That is accepted only if the
    // master pass found something; otherwise the list would be empty and the pass fails.
    if (enc != nullptr) {
        ENCLOSURE_LIST *node = NodeFor(enc);
        if (node == nullptr) {
            QLOG_ERR("Enum internal pseudo enclosure failed.");
            return false;
        }
        node->pNext = list.head;
        list.head = node;
    } else if (list.head == nullptr) {
        QLOG_ERR("failed to get enclosure head, please check enclosure firmware/hardware");
        return false;
    }
    return true;
}

// The enclosure of the device a slave hangs off: one of its host adapters or
// one of its master expanders.
ENCLOSURE_INFO *OwnerOf(ENCLOSURE_LIST *head, const char *upper) {
    for (ENCLOSURE_LIST *node = head; node != nullptr; node = node->pNext) {
        ENCLOSURE_INFO *enc = node->pEnclosure;
        if (enc == nullptr) continue;
        for (const HBA_INFO_LIST *h = enc->HBAInfoList; h != nullptr; h = h->pNext)
            if (std::strcmp(h->szHostName, upper) == 0) return enc;
        // Slaves joined earlier sit in the same list, so the master flag keeps them from being
        // taken as owners.
        for (const EXPANDER_INFO_LIST *e = enc->expanderInfoList; e != nullptr; e = e->pNext)
            if (e->master && std::strcmp(e->szExpanderName, upper) == 0) return enc;
    }
    return nullptr;
}

// Pass 3: slave expanders, after all masters whatever their names' order.
bool SlavePass(PQLIBSZLIST names, Building &list) {
    for (int i = 0; i < names->nItem; ++i) {
        const char *name = QLIBCSzListGet(names, i);
        // The name list is the same one the master pass read, so names without a slave model are
        // passed over.
        if (QVELSlaveExpanderModelIdGet(name) == QVEL_EXPANDER_ID_UNKNOWN) continue;
        char upper[64] = {};
        if (QVELEnclosureUpperLayerDeviceNameGet(name, upper, sizeof(upper)) != 0) {
            QLOG_ERR("Failed to get master device name of %s", name);
            continue;
        }
        ENCLOSURE_INFO *enc = OwnerOf(list.head, upper);
        // A slave whose upper device matches no adapter or master in the list is left out without
        // a log line.
        if (enc == nullptr) continue;
        EXPANDER_INFO_LIST *slave = NewExpander(name, FALSE);
        if (slave == nullptr) {
            QLOG_ERR("Enum Slave expander enclosure failed.");
            return false;
        }
        // Added at the end, so an enclosure made by the master pass keeps its master as the first
        // expander.
        EXPANDER_INFO_LIST **tail = &enc->expanderInfoList;
        while (*tail != nullptr) tail = &(*tail)->pNext;
        *tail = slave;
    }
    return true;
}

// Settles the enclosure's identity and its disk setters. With host adapters the first adapter's
// address identifies it, and it is pseudo only if no expander was joined; so an adapter enclosure
// that gained a slave uses the SES setters. Without adapters the first master's address is taken.
// It must run after SlavePass, which can change the expander list.
void Finish(ENCLOSURE_INFO *enc) {
    if (enc->HBAInfoList != nullptr) {
        enc->enclosureUnique = enc->HBAInfoList->address;
        enc->blPseudoEnc = enc->expanderInfoList == nullptr ? TRUE : FALSE;
    } else {
        for (const EXPANDER_INFO_LIST *e = enc->expanderInfoList; e != nullptr; e = e->pNext) {
            if (e->master) {
                enc->enclosureUnique = e->address;
                break;
            }
        }
        enc->blPseudoEnc = FALSE;
    }
    enc->fpQVELSetEncDisks = enc->blPseudoEnc ? HostSetEncDisks : SESSetEncDisks;
    enc->fpQVELSetAllEncDisks = enc->blPseudoEnc ? HostSetAllEncDisks : SESSetAllEncDisks;
}

// The units cabled to the pseudo enclosure learn, on the port named by the
// pseudo enclosure's record, that the pseudo enclosure is on the other side.
void CrossLink(ENCLOSURE_LIST *head, int *pNotAllReady) {
    ENCLOSURE_INFO *a = nullptr;
    // Stops at the first record that has host adapters; only its ports are linked back.
    for (ENCLOSURE_LIST *node = head; node != nullptr && a == nullptr; node = node->pNext)
        if (node->pEnclosure != nullptr && node->pEnclosure->HBAInfoList != nullptr) a = node->pEnclosure;
    if (a == nullptr || a->widePortInfo == nullptr) return;
    for (ENCLOSURE_LIST *node = head; node != nullptr; node = node->pNext) {
        ENCLOSURE_INFO *b = node->pEnclosure;
        if (b == nullptr) continue;
        for (int k = 1; k <= a->widePortNumber; ++k) {
            const WIDEPORT_INFO &port = a->widePortInfo[k - 1];
            // The zero test keeps an unlinked port from matching a record whose enclosureUnique is
            // still zero.
            if (port.targetUnique == 0 || port.targetUnique != b->enclosureUnique) continue;
            // Port numbers count from 1 on both sides. If port k = 2 here leads to port t = 1 of
            // b, then b->widePortInfo[0] receives targetPhyUsage 2.
            int t = port.targetPhyUsage;
            if (t < 1 || t > b->widePortNumber || b->widePortInfo == nullptr) {
                QLOG_ERR("Wide port %d out of range: widePortNumber:%d in enclosure %llx, model:%s", t,
                         b->widePortNumber, b->enclosureUnique, b->szEnclosureName);
                *pNotAllReady = 1;
                continue;
            }
            WIDEPORT_INFO &back = b->widePortInfo[t - 1];
            back.targetUnique = a->enclosureUnique;
            back.targetPhyUsage = static_cast<QVEL_SAS_PHY_TYPE>(k);
            // What is local to the pseudo enclosure is the target as seen from the unit.
            back.targetPortType = port.localPortType;
            back.blLinkIsValid = port.blLinkIsValid;
        }
    }
}

}  // namespace

// Runs the three passes, fills disks and ports, then finishes and links the records. On success
// the caller owns the list and releases it with QVELEnclosureListFree; on failure *ppList stays
// null if ppList itself was valid.
extern "C" int QVELEnclosureListEnum(ENCLOSURE_LIST **ppList) {
    if (ppList == nullptr) {
        QLOG_ERR("Error parameter for QVELEnclosureListEnum().");
        return -1;
    }
    *ppList = nullptr;
    qvel::enclosure::SzList names(QLIBCSzListAlloc(512));
    if (!names) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (QVELSESExpanderEnum(names.address()) != 0) {
        QLOG_ERR_LAST("QVELSESExpanderEnum() failed. ");
        return -1;
    }
    // Success with a null list: callers cannot take 0 to mean there is at least one node.
    if (names->nItem == 0 && QLIBCConfSupportDualHead()) return 0;

    Building list;
    // The order matters: slaves look for their owner among the masters and host adapters that the
    // first two passes put in the list. The first failure skips the remaining passes.
    if (!MasterPass(names.get(), list) || !PseudoPass(list) || !SlavePass(names.get(), list)) return -1;

    // Collects partial failures, such as one unreadable expander, that do not end the enumeration.
    int notAllReady = 0;
    if (QVELEnclosureHBADiskInfoFill(list.head, &notAllReady) != 0) {
        QLOG_ERR("Fill HBA disk and wideport info failed");
        return -1;
    }
    if (QVELEnclosureExpanderDiskInfoFill(list.head, &notAllReady) != 0) {
        QLOG_ERR("Fill expander disk and wide port info failed");
        return -1;
    }
    for (ENCLOSURE_LIST *node = list.head; node != nullptr; node = node->pNext)
        if (node->pEnclosure != nullptr) Finish(node->pEnclosure);
    // Compares enclosureUnique across records, so each must have been through Finish first.
    CrossLink(list.head, &notAllReady);
    // Copied last, since CrossLink can still set it; each node then carries the result for the
    // whole list.
    for (ENCLOSURE_LIST *node = list.head; node != nullptr; node = node->pNext) node->listNotAllReady = notAllReady;
    *ppList = list.release();
    return 0;
}

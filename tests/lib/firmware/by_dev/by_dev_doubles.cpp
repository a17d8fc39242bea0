// Test doubles of the enclosure calls the disk-to-enclosure lookup makes: the
// list enumeration and free, the internal test, and the six functions no
// module of this system defines. Lists are built from the fixture's table.
#include "by_dev_doubles.hpp"

#include <cstdio>
#include <cstring>

#include "qvel/enclosure_fw.h"
#include "qvel/error.h"

namespace bydev {
// Stands in for the enclosure calls behind the disk lookup, working from one shared World that the
// fixture fills. The live and snapshot tables are turned into fresh lists on each request, and
// later calls find the table row again by the enclosure's unique number. Many of the doubles also
// append their name to a call log, so a test can check the order of calls and that lists are
// freed.
World &W() {
    static World world;
    return world;
}

namespace {
// Keeps the table's order by appending through tail. The caller owns the nodes and has to give
// them back through one of the free functions; an empty table gives a null list.
ENCLOSURE_LIST *Build(const std::vector<FakeEnc> &encs) {
    ENCLOSURE_LIST *head = nullptr;
    ENCLOSURE_LIST **tail = &head;
    for (const auto &e : encs) {
        auto *node = new ENCLOSURE_LIST{};
        node->pEnclosure = new ENCLOSURE_INFO{};
        node->pEnclosure->enclosureUnique = e.unique;
        node->pEnclosure->isInternal = e.internal;
        snprintf(node->pEnclosure->szEnclosureName, sizeof(node->pEnclosure->szEnclosureName), "%s", e.model.c_str());
        *tail = node;
        tail = &node->pNext;
    }
    return head;
}

void Free(ENCLOSURE_LIST *list) {
    while (list) {
        // Read before the node is deleted.
        ENCLOSURE_LIST *next = list->pNext;
        delete list->pEnclosure;
        delete list;
        list = next;
    }
}

// Matches by unique number because list nodes are copies of the rows. The live table is searched
// first, so its row wins when both hold the same enclosure.
const FakeEnc *Find(const ENCLOSURE_INFO *pEnc) {
    auto &w = W();
    for (const auto *set : {&w.live, &w.snapshot})
        for (const auto &e : *set)
            if (e.unique == pEnc->enclosureUnique) return &e;
    return nullptr;
}
}  // namespace
}  // namespace bydev

using bydev::W;

extern "C" {
int QVELEnclosureListEnum(ENCLOSURE_LIST **ppList) {
    W().calls.push_back("enum");
    // The call is logged even when it fails, and the caller's pointer is left alone.
    if (!W().enumOk) return -1;
    *ppList = bydev::Build(W().live);
    return 0;
}

void QVELEnclosureListFree(ENCLOSURE_LIST *pList) {
    // A null list is logged under its own name, so a test can tell the two apart.
    W().calls.push_back(pList ? "free" : "free null");
    bydev::Free(pList);
}

int QVELEnclosureIsInternal(const ENCLOSURE_INFO *pEnc) { return pEnc->isInternal; }

int QVELEnclosureGetByDiskId(ENCLOSURE_LIST *pList, ENCLOSURE_INFO **ppEnc, int diskId) {
    W().diskIds.push_back(diskId);
    auto &w = W();
    for (ENCLOSURE_LIST *p = pList; p; p = p->pNext) {
        // Only enclosures in the given list can match, but their disks are taken from both tables.
        for (const auto *set : {&w.live, &w.snapshot})
            for (const auto &e : *set)
                if (e.unique == p->pEnclosure->enclosureUnique)
                    for (int d : e.disks)
                        if (d == diskId) {
                            *ppEnc = p->pEnclosure;
                            return 0;
                        }
    }
    QLIBC_ERR(ERR_BAD_PARAMETERS);
    return -1;
}

int QVELEnclosureModelGet(ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf) {
    if (W().modelFails) return -1;
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", pEnc->szEnclosureName);
    return 0;
}

int QVELEnclosureIdGet(ENCLOSURE_INFO *pEnc, int *pId) {
    W().calls.push_back("id");
    const bydev::FakeEnc *e = bydev::Find(pEnc);
    // One counter for all enclosures: with idFailures 2, calls 0 and 1 fail and the third
    // succeeds, if the row is known.
    const int call = W().idCalls++;
    if (!e || call < e->idFailures) return -1;
    *pId = e->id;
    return 0;
}

int QVELEnclosureListSnapShotGet(ENCLOSURE_LIST **ppList) {
    W().calls.push_back("snapshot");
    if (!W().snapshotOk) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppList = bydev::Build(W().snapshot);
    return 0;
}

int QVELEnclosureSerializedIdGet(ENCLOSURE_INFO *pEnc, int *pId) {
    W().calls.push_back("serialized id");
    const bydev::FakeEnc *e = bydev::Find(pEnc);
    // Does not use the counter, so a row with idFailures above 0 fails here each time.
    if (!e || e->idFailures > 0) return -1;
    *pId = e->id;
    return 0;
}

void QVELEnclosureListSnapShotFree(ENCLOSURE_LIST *pList) {
    W().calls.push_back("snapshot free");
    bydev::Free(pList);
}
}

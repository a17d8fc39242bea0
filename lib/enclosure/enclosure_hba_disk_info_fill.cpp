// Disks and wide ports of every enclosure that has host adapters: the disks
// on each adapter's phys, and for each phy its spec marks as a wide port,
// what is cabled to it.
#include <cstdio>

#include "log_as.hpp"
#include "owned.hpp"
#include "qvel/error.h"

namespace {

using qvel::enclosure::ExpanderSpec;
using qvel::enclosure::HostSpec;
using qvel::enclosure::kDirectHostLog;

// For wide ports the usage value doubles as the port number counted from 1, which the range checks
// and array indexes below depend on.
bool IsWidePort(int usage) { return usage >= QVEL_SAS_PHY_WIDE_PORT1 && usage <= QVEL_SAS_PHY_WIDE_PORT4; }

// The wide ports of one adapter: each phy the adapter spec marks as a wide
// port points down to whatever expander is cabled to it.
int HostPortStatusGet(ENCLOSURE_INFO *pEnc, const HBA_INFO_LIST &h) {
    HostSpec spec;
    if (QVELEnclosureHostSpecGet(h.HBAModelID, spec.address()) != 0) {
        QLOG_ERR_AS(kDirectHostLog, "Failed to get model spec: %d", h.HBAModelID);
        return -1;
    }
    for (int p = 0; p < spec->phyNumber; ++p) {
        int port = spec->phyMap[p];
        if (!IsWidePort(port)) continue;
        if (pEnc->widePortInfo == nullptr || port > pEnc->widePortNumber) {
            QLOG_ERR_AS(kDirectHostLog, "Wide port %d out of range: widePortNumber:%d in host %llx, model:%s", port,
                     pEnc->widePortNumber, pEnc->enclosureUnique, pEnc->szEnclosureName);
            return -1;
        }
        WIDEPORT_INFO &w = pEnc->widePortInfo[port - 1];
        w.localPortType = QVEL_SAS_DOWNLINK;
        unsigned long long address = 0;
        int usage = 0;
        char expander[64] = {};
        int rc = HostPhyRemoteAddrGet(h.iHostId, p, &address, &usage, expander);
        if (rc == 1) {
            w.targetUnique = 0;
            w.targetPhyUsage = QVEL_SAS_PHY_NOT_ATTACHED;
            w.targetPortType = QVEL_SAS_DOWNLINK;
            continue;
        }
        if (rc != 0) {
            QLOG_ERR_AS(kDirectHostLog, "HostPhyRemoteAddrGet() failed");
            return -1;
        }
        QVEL_SAS_EXPANDER_MODEL_ID remoteId = QVELAlExpanderModelIdGet(expander);
        ExpanderSpec remote;
        if (QVELEnclosureExpanderSpecGet(remoteId, remote.address()) != 0) {
            QLOG_ERR_AS(kDirectHostLog, "Failed to get model spec of %d", remoteId);
            return -1;
        }
        // Fails the step without a last error of its own: the enumeration
        // still succeeds and must not leave one behind.
        if (!IsWidePort(usage) || usage > remote->widePortNumber || remote->encPortType == nullptr) return -1;
        w.targetPhyUsage = static_cast<QVEL_SAS_PHY_TYPE>(usage);
        w.targetUnique = address;
        w.targetPortType = remote->encPortType[usage - 1];
    }
    return 0;
}

}  // namespace

// Works through each adapter of each enclosure and does not let one failure stop the others. Apart
// from bad arguments it returns 0, so trouble shows only in *pNotAllReady. That flag is set to 1
// but never cleared here, so the caller must set it to 0 first.
extern "C" int QVELEnclosureHBADiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady) {
    if (pList == nullptr || pNotAllReady == nullptr) {
        QLOG_ERR_AS(kDirectHostLog, "Bad Parameter");
        return -1;
    }
    for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext) {
        ENCLOSURE_INFO *enc = node->pEnclosure;
        if (enc == nullptr) continue;
        for (const HBA_INFO_LIST *h = enc->HBAInfoList; h != nullptr; h = h->pNext) {
            if (HostDiskStatusGet(enc, h->iHostId, h->HBAModelID) != 0) {
                QLOG_ERR_LAST_AS(kDirectHostLog, "HostDiskStatusGet() failed. ");
                *pNotAllReady = 1;
                // When the disk step fails, the port step of the same adapter is skipped and its
                // wide port entries stay as they were.
                continue;
            }
            if (HostPortStatusGet(enc, *h) != 0) {
                QLOG_ERR_LAST_AS(kDirectHostLog, "HostPortStatusGet() failed. ");
                *pNotAllReady = 1;
            }
        }
    }
    return 0;
}

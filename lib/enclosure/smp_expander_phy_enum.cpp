#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "enclosure_devices.hpp"
#include "qvel/enclosure.h"

namespace {
constexpr int kRequestLen = 32;
constexpr int kResponseLen = 1028;
constexpr int kMaxDescriptors = 40;
constexpr int kDescriptorsAt = 48;
constexpr int kDescriptorLen = 24;
constexpr unsigned char kDiscoverList = 0x20;
// Function results of a descriptor whose phy has nothing to report.
constexpr unsigned char kPhyDoesNotExist = 0x10;
constexpr unsigned char kPhyVacant = 0x16;
constexpr unsigned char kVirtualPhy = 0x80;  // descriptor byte 6

// The target is closed on every way out once it was opened.
struct OpenTarget {
    qvel::enclosure::SmpTarget target;
    bool open = false;
    ~OpenTarget() {
        if (open) qvel::enclosure::Devices().smpClose(&target);
    }
};

unsigned long long Be64(const unsigned char *p) {
    unsigned long long v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
}  // namespace

extern "C" int QVELSMPExpanderPhyEnum(unsigned long long sasAddress, SMP_PHY_INFO_LIST **ppList) {
    if (sasAddress == 0 || ppList == nullptr) return -1;
    const auto &dev = qvel::enclosure::Devices();
    // Usually there already; created here for a system that lacks it.
    dev.mknod(QVEL_SMP_INITIATOR_NODE, S_IFCHR | 0644, makedev(10, 221));

    OpenTarget t;
    if (dev.smpOpen(QVEL_SMP_INITIATOR_NODE, 0, "mpt", sasAddress, &t.target, 0) != 0) return -1;
    t.open = true;

    unsigned char request[kRequestLen] = {};
    request[0] = 0x40;
    request[1] = kDiscoverList;
    request[2] = 0xFF;
    request[3] = 6;
    request[8] = 0;
    request[9] = kMaxDescriptors;
    request[10] = 0;
    request[11] = 1;
    unsigned char response[kResponseLen] = {};
    qvel::enclosure::SmpRequest req;
    req.request = request;
    req.requestLen = kRequestLen;
    req.response = response;
    req.responseLen = kResponseLen;

    const int res = dev.smpSend(&t.target, &req, 0);
    if (res != 0) {
        fprintf(stderr, "smp_send_req failed, res=%d\n", res);
        fprintf(stderr, "    try adding '-v' option for more debug\n");
        return -1;
    }
    if (req.transportError != 0) {
        fprintf(stderr, "smp_send_req transport_error=%d\n", req.transportError);
        return -1;
    }
    const int len = req.actualResponseLen < 0 ? 0 : std::min(req.actualResponseLen, kResponseLen);
    if (len < 4) {
        fprintf(stderr, "response too short, len=%d\n", len);
        return -1;
    }
    if (response[0] != 0x41) {
        fprintf(stderr, "expected SMP frame response type, got=0x%x\n", response[0]);
        return -1;
    }
    if (response[1] != kDiscoverList) {
        fprintf(stderr, "Expected function code=0x%x, got=0x%x\n", kDiscoverList, response[1]);
        return -1;
    }
    if (response[2] != 0) return -1;
    dev.smpClose(&t.target);
    t.open = false;

    // Only descriptors that came back whole are read.
    int count = len > 9 ? response[9] : 0;
    count = std::min(count, kMaxDescriptors);
    count = std::min(count, std::max(0, (len - kDescriptorsAt) / kDescriptorLen));

    SMP_PHY_INFO_LIST *head = nullptr;
    SMP_PHY_INFO_LIST **tail = &head;
    for (int i = 0; i < count; ++i) {
        const unsigned char *d = response + kDescriptorsAt + kDescriptorLen * i;
        if (d[1] == kPhyDoesNotExist || d[1] == kPhyVacant || d[6] == kVirtualPhy) continue;
        auto *node = static_cast<SMP_PHY_INFO_LIST *>(calloc(1, sizeof(SMP_PHY_INFO_LIST)));
        if (node == nullptr) {
            if (head == nullptr) return -1;
            QVELSMPExpanderPhyListFree(head);
            *ppList = nullptr;
            return -1;
        }
        node->phyIndex = i;
        node->attachedSasAddress = Be64(d + 12);
        node->attachedPhyId = d[10];
        node->attachedDeviceType = (d[2] >> 4) & 0x07;
        *tail = node;
        tail = &node->pNext;
    }
    if (head != nullptr) *ppList = head;
    return 0;
}

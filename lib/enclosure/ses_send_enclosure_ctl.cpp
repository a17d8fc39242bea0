#include <algorithm>
#include <fcntl.h>

#include "device_fd.hpp"
#include "ses_internal.hpp"
#include "qvel/support/log.hpp"

namespace {
constexpr int kJoinRows = 260;
// The budget covers the whole call, not each element.
constexpr int kSendRetries = 20;

// What each operation addresses, and which bits of the element's bytes 1 to 3
// mean the same in control as in status. The others are status only (bypass,
// sensed fault, fan speed, time until power cycle): sent back as read they
// would become requests or land in reserved bits, so they are cleared first.
struct Target {
    int elementType;
    unsigned char keep[3];
};

const Target *TargetOf(int operation) {
    static constexpr Target kArraySlot{0x17, {0xFF, 0x4E, 0x3C}};
    static constexpr Target kCooling{0x03, {0x80, 0x00, 0x60}};
    static constexpr Target kEnclosure{0x0E, {0x80, 0x00, 0xFF}};
    static constexpr Target kAlarm{0x06, {0xC0, 0x00, 0x5F}};
    static constexpr Target kDisplay{0x0C, {0xC0, 0xFF, 0xFF}};
    static constexpr Target kVendor{0x80, {0xFF, 0xFF, 0xFF}};  // no standard format: as read
    static constexpr const Target *kTargets[] = {&kCooling, &kArraySlot, &kArraySlot, &kEnclosure,
                                                 &kAlarm,   &kDisplay,   &kCooling,   &kDisplay,
                                                 &kVendor,  &kEnclosure, &kVendor};
    return operation >= 1 && operation <= 11 ? kTargets[operation - 1] : nullptr;
}

// Values that fit the bytes they go into.
bool ValueFits(int operation, int value) {
    switch (operation) {
    case 1: return value >= 0 && value <= 7;  // requested speed code
    // Apply writes this value as two decimal digits.
    case 6: return value >= 0 && value <= 99;
    // Apply stores value * 2 + 1, so 0x7F becomes 255, the largest that fits the byte.
    case 11: return value >= 0 && value <= 0x7F;
    default: return true;
    }
}

enum class Change { Send, Nothing };

Change Apply(const Target &target, int operation, int value, unsigned char *e) {
    const unsigned char select = static_cast<unsigned char>(0x80 | (e[0] & 0x40));
    for (int i = 0; i < 3; ++i) e[i + 1] &= target.keep[i];
    switch (operation) {
    case 1: e[3] = static_cast<unsigned char>(value | 0x20); break;
    case 2:
        if (value == 0) {
            e[2] &= static_cast<unsigned char>(~0x42);
            e[3] &= static_cast<unsigned char>(~0x20);
        } else if (value == 1) {
            e[2] |= 0x02;
            e[3] &= static_cast<unsigned char>(~0x20);
        } else if (value == 2) {
            e[2] &= static_cast<unsigned char>(~0x42);
            e[3] |= 0x20;
        } else if (value == 3) {
            e[2] = static_cast<unsigned char>((e[2] & ~0x02) | 0x40);
            e[3] &= static_cast<unsigned char>(~0x20);
        }
        break;
    case 3:
        if (value == 0) {
            if ((e[3] & 0x10) != 0) return Change::Nothing;
            e[3] |= 0x10;
        } else if (value == 1) {
            if ((e[3] & 0x10) == 0) return Change::Nothing;
            e[3] &= static_cast<unsigned char>(~0x10);
        }
        break;
    case 4:
        if (value == 0)
            e[3] &= static_cast<unsigned char>(~0x02);
        else
            e[3] |= 0x02;
        break;
    case 5:
        if (value == 0)
            e[3] |= 0x40;
        else
            e[3] &= static_cast<unsigned char>(~0x40);
        break;
    case 6:
        e[1] = 2;
        e[2] = static_cast<unsigned char>('0' + value / 10);
        e[3] = static_cast<unsigned char>('0' + value % 10);
        break;
    case 7: e[3] = 0; break;
    case 8: e[1] = 1; break;
    case 9: e[2] = e[3] = 0; break;
    case 10:
        e[2] = 0x40;
        e[3] |= 0xFC;
        break;
    case 11:
        e[2] = 0;
        e[3] = static_cast<unsigned char>(value * 2 + 1);
        break;
    }
    e[0] = select;
    return Change::Send;
}
}  // namespace

extern "C" int QVELSESSendEncCtl(const char *szDevPath, int operation, int elementIndex, int value) {
    if (szDevPath == nullptr || elementIndex <= 0) return -1;
    const Target *target = TargetOf(operation);
    if (target == nullptr || !ValueFits(operation, value)) {
        QLOG_ERR_LAST("GetElementId() failed. operation:%d, idx:%d", operation, elementIndex);
        return -1;
    }
    const qvel::enclosure::DeviceFd fd(szDevPath, O_RDONLY | O_NONBLOCK);
    if (!fd) return -1;

    SES_JOIN_ENTRY join[kJoinRows] = {};
    unsigned char page[qvel::enclosure::kSesPageBuf] = {};
    int received = 0;
    if (qvel::enclosure::SesProcessJoin(fd.get(), join, join + kJoinRows - 1, page, sizeof(page), &received) != 0) {
        QLOG_ERR_LAST("QVELSESProcessJoin() failed. ");
        return -1;
    }
    // The page goes back with its header as read, never longer than what came.
    const int pageLen = std::min((page[2] << 8 | page[3]) + 4, received);

    int result = -1;
    int retriesLeft = kSendRetries;
    int count = 0;  // position within the current run of the operation's type
    for (const SES_JOIN_ENTRY *row = join; row->pElement != nullptr; ++row) {
        // Overall rows are told by their index: an individual element may
        // have type 0 and still ends a run.
        if (row->elementIndex < 0) continue;
        if (row->elementType != target->elementType) {
            count = 0;
            continue;
        }
        if (++count != elementIndex) continue;
        if (Apply(*target, operation, value, row->pElement) == Change::Nothing) return 1;
        const auto &dev = qvel::enclosure::Devices();
        int res = dev.sendDiag(fd.get(), 0, true, false, false, false, 0, page, pageLen, false, 0);
        while (res != 0 && retriesLeft > 0) {
            QLOG_ERR_LAST("Retry sg_ll_send_diag().");
            --retriesLeft;
            res = dev.sendDiag(fd.get(), 0, true, false, false, false, 0, page, pageLen, false, 0);
        }
        if (res != 0) {
            QLOG_ERR_LAST("sg_ll_send_diag() failed.");
            return result;
        }
        result = 0;
    }
    return result;
}

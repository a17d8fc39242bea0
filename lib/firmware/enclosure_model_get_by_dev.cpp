// The enclosure of a disk device as a short text: the model, and for an
// expansion unit its enclosure number after a hyphen. The disk is looked up in
// the live enclosure list, else in the saved snapshot of the list.
#include "firmware/enclosure_model_get_by_dev.hpp"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qvel/enclosure_fw.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/replaceable.hpp"

namespace qvel::enclosure {
namespace {
time_t MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

const ByDevClock kSystemClock{MonotonicSeconds, ::sleep};
Replaceable<ByDevClock> gClock(kSystemClock);
}  // namespace

const ByDevClock &ByDevClockGet() { return gClock.Get(); }

const ByDevClock *SetByDevClock(const ByDevClock *clock) { return gClock.Set(clock); }
}  // namespace qvel::enclosure

namespace {
constexpr const char *kModelPrefix = "Quarvell-";
constexpr size_t kModelPrefixLen = 9;
constexpr time_t kIdWaitSeconds = 59;
constexpr unsigned kIdRetrySeconds = 2;

// "/dev/sas12", "sas12" and "12" all name disk 12; no digits give 0.
int DiskIdFromDevName(const char *szDevName) {
    const char *p = szDevName;
    if (strncmp(p, "/dev/", 5) == 0) p += 5;
    if (strncmp(p, "sas", 3) == 0) p += 3;
    long id = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        id = id * 10 + (*p - '0');
        if (id > 0x7fffffffL) return 0;  // no disk has such a number
    }
    return static_cast<int>(id);
}

// The number of an enclosure of the live list; the number is read by a
// service that may not have assigned it yet, so failures are retried for
// about a minute before the text goes out with what the last call left.
void LiveEnclosureIdGet(ENCLOSURE_INFO *pEnc, int *pId) {
    if (QVELEnclosureIdGet(pEnc, pId) != -1) return;
    const auto &clock = qvel::enclosure::ByDevClockGet();
    const time_t start = clock.now();
    for (;;) {
        if (clock.now() - start > kIdWaitSeconds) {
            QLOG_ERR("Fail to get enclosure id, %llx", pEnc->enclosureUnique);
            return;
        }
        clock.sleep(kIdRetrySeconds);
        if (QVELEnclosureIdGet(pEnc, pId) == 0) return;
    }
}
}  // namespace

extern "C" int QVELEnclosureGetByDev(const char *szDevName, char *szBuf, int cbBuf) {
    if (szDevName == nullptr || szBuf == nullptr || cbBuf <= 0) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const int diskId = DiskIdFromDevName(szDevName);

    ENCLOSURE_LIST *pLive = nullptr;
    ENCLOSURE_LIST *pSnapShot = nullptr;
    if (QVELEnclosureListEnum(&pLive) == -1) {
        QLOG_ERR("Fail to Enum enclosure List.");
        return -1;
    }
    ENCLOSURE_INFO *pEnc = nullptr;
    bool fromSnapShot = false;
    if (QVELEnclosureGetByDiskId(pLive, &pEnc, diskId) == -1 || pEnc == nullptr) {
        QLOG_ERR_LAST("failed to find enclosure by disk id, try snap shot :%d", diskId);
        QVELEnclosureListFree(pLive);
        pLive = nullptr;
        pEnc = nullptr;
        fromSnapShot = true;
        if (QVELEnclosureListSnapShotGet(&pSnapShot) == -1) {
            QLOG_ERR_LAST("failed to find enclosure list in snap shot");
            return -1;
        }
        if (QVELEnclosureGetByDiskId(pSnapShot, &pEnc, diskId) == -1 || pEnc == nullptr) {
            QLOG_ERR_LAST("failed to find enclosure by disk id, even in snap shot :%d", diskId);
            QVELEnclosureListSnapShotFree(pSnapShot);
            return -1;
        }
    }

    int result = -1;
    char szModel[128] = {};
    if (QVELEnclosureModelGet(pEnc, szModel, sizeof(szModel)) == -1) {
        QLOG_ERR("Fail to QVELEnclosureModelGet().");
    } else {
        szModel[sizeof(szModel) - 1] = '\0';
        int encId = 0;
        if (!fromSnapShot) {
            LiveEnclosureIdGet(pEnc, &encId);
        } else if (QVELEnclosureSerializedIdGet(pEnc, &encId) == -1) {
            QLOG_ERR("Fail to get enclosure id, %llx", pEnc->enclosureUnique);
        }
        const char *szShown = szModel;
        if (strncasecmp(szModel, kModelPrefix, kModelPrefixLen) == 0) szShown += kModelPrefixLen;
        if (QVELEnclosureIsInternal(pEnc))
            snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", szShown);
        else
            snprintf(szBuf, static_cast<size_t>(cbBuf), "%s-%d", szShown, encId);
        result = 0;
    }
    if (fromSnapShot)
        QVELEnclosureListSnapShotFree(pSnapShot);
    else
        QVELEnclosureListFree(pLive);
    return result;
}

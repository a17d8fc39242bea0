#include <algorithm>
#include <cstring>

#include "enclosure_devices.hpp"
#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

namespace {
constexpr int kAttempts = 21;
}  // namespace

extern "C" int QVELSESReceiveDiag(int fd, int pageCode, unsigned char *pBuf, int cbBuf, int *pRspLen) {
    if (pBuf == nullptr || cbBuf <= 0 || pRspLen == nullptr) return -1;
    int res = 0;
    int resid = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::memset(pBuf, 0, static_cast<size_t>(cbBuf));
        *pRspLen = 0;
        resid = 0;
        res = qvel::enclosure::Devices().receiveDiag(fd, true, pageCode, pBuf, cbBuf, &resid, true, 0);
        if (res == 0) break;
        if (attempt < kAttempts) QLOG_ERR_LAST("Retry sg_ll_receive_diag().");
    }
    if (res != 0) {
        QLOG_ERR("Failed to receive diagnosis");
        return res;
    }
    // The page says how long it is; what came back and the buffer bound it.
    // Every fixed offset below is read only when that many bytes came.
    const int received = std::clamp(cbBuf - resid, 0, cbBuf);
    int len = received >= 4 ? (pBuf[2] << 8 | pBuf[3]) + 4 : received;
    if (len > cbBuf) {
        QLOG_ERR_LAST("rsp_len > rsp_buff_size. ");
        len = cbBuf;
    }
    *pRspLen = std::min(len, received);
    if (received >= 1 && pBuf[0] != pageCode) {
        if (pBuf[0] == 0x09 && received >= 2 && (pBuf[1] & 0x01) != 0)
            QLOG_ERR_LAST("Response buffer too small. ");
        else if (pBuf[0] == 0x08)
            QLOG_ERR_LAST("Enclosure only supports Short Enclosure. but got 0x%x", 8);
    }
    return 0;
}

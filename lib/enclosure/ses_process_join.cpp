#include "ses_internal.hpp"
#include "qvel/support/log.hpp"

namespace qvel::enclosure {
namespace {
constexpr int kMaxTypeHeaders = 1024;
constexpr int kShortDescriptor = 40;

struct TypeHeader {
    unsigned char elementType;
    int possible;
};
}  // namespace

int SesProcessJoin(int fd, SES_JOIN_ENTRY *pJoin, SES_JOIN_ENTRY *pJoinEnd, unsigned char *pStatus, int cbStatus,
                   int *pStatusLen) {
    if (pStatusLen != nullptr) *pStatusLen = 0;
    if (pJoin == nullptr || pJoinEnd == nullptr || pJoinEnd < pJoin || pStatus == nullptr || cbStatus <= 0)
        return -1;
    // Fixed buffers: nothing here may throw through the C entry points.
    unsigned char config[kSesPageBuf];
    int len = 0;
    if (QVELSESReceiveDiag(fd, 0x01, config, kSesPageBuf, &len) == -1) {
        QLOG_ERR_LAST("populate: couldn't read config page. ");
        return -1;
    }
    if (len <= 3 || config[0] != 0x01) return -1;

    int at = 8;
    int typeCount = 0;
    const int enclosures = config[1] + 1;
    for (int e = 0; e < enclosures; ++e) {
        if (at + 4 > len) return -1;
        const int descLen = config[at + 3] + 4;
        typeCount += config[at + 2];
        if (descLen < kShortDescriptor) QLOG_ERR_LAST("populate: short enc descriptor len=%d? ", descLen);
        at += descLen;
    }
    TypeHeader types[kMaxTypeHeaders];
    int typesRead = 0;
    for (int t = 0; t < typeCount; ++t) {
        if (t == kMaxTypeHeaders) {
            QLOG_ERR_LAST("populate: too many elements. ");
            return -1;
        }
        if (at + 4 > len) return -1;
        types[typesRead++] = {config[at], config[at + 1]};
        at += 4;
    }

    int statusLen = 0;
    const int res = QVELSESReceiveDiag(fd, 0x02, pStatus, cbStatus, &statusLen);
    if (res != 0) return res;
    if (statusLen < 8 || pStatus[0] != 0x02) return -1;
    if (pStatusLen != nullptr) *pStatusLen = statusLen;

    // Rows point only at elements that came back whole.
    SES_JOIN_ENTRY *row = pJoin;
    int off = 8;
    int16_t index = 0;
    for (int k = 0; k < typesRead; ++k) {
        const TypeHeader &t = types[k];
        if (row == pJoinEnd || off + 4 > statusLen) break;
        row->elementIndex = -1;  // the overall element; individual ones count from 0
        row->pElement = pStatus + off;
        ++row;
        off += 4;
        for (int i = 0; i < t.possible; ++i) {
            if (row == pJoinEnd || off + 4 > statusLen) break;
            row->elementIndex = index++;
            row->elementType = t.elementType;
            row->pElement = pStatus + off;
            ++row;
            off += 4;
        }
    }
    return 0;
}
}  // namespace qvel::enclosure

extern "C" int QVELSESProcessJoin(int fd, SES_JOIN_ENTRY *pJoin, SES_JOIN_ENTRY *pJoinEnd, unsigned char *pStatus,
                                  int cbStatus) {
    return qvel::enclosure::SesProcessJoin(fd, pJoin, pJoinEnd, pStatus, cbStatus, nullptr);
}

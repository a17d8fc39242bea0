// What the SES sources share: the join with the status page's received length.
#pragma once
#include "qvel/enclosure.h"

namespace qvel::enclosure {
constexpr int kSesPageBuf = 4096;

// QVELSESProcessJoin that also gives the bytes of the status page received
// (never more than cbStatus).
int SesProcessJoin(int fd, SES_JOIN_ENTRY *pJoin, SES_JOIN_ENTRY *pJoinEnd, unsigned char *pStatus, int cbStatus,
                   int *pStatusLen);
}  // namespace qvel::enclosure

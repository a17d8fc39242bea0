/*
 * Builds a zeroed request, hands it to DCHASendReqToMgr and frees the reply, so callers see just
 * the result code and own nothing.
 */
#include <cstdlib>

#include "qvel/dcha.h"

#include "dcha_core_notice_internal.hpp"

namespace qvel_dcha {
int SendNotice(int cmd, const void *data, uint32_t size, int64_t timeout) {
    DCHA_REQ req {};
    req.cmd = cmd;
    req.data = const_cast<void *>(data);  // only read by the request
    req.dataSize = data != nullptr ? size : 0;
    req.wantReply = timeout > 0 ? 1 : 0;
    req.timeout = timeout;
    const int r = DCHASendReqToMgr(&req);
    std::free(req.reply);
    return r;
}
}  // namespace qvel_dcha

// One request to the manager for the notices and relayed requests.
#pragma once
#include <cstdint>

namespace qvel_dcha {
// Sends cmd with the data (may be null) and, when timeout > 0, waits that
// many seconds for the answer; answer data is dropped. The result of
// DCHASendReqToMgr: 0 only when the request went through.
int SendNotice(int cmd, const void *data, uint32_t size, int64_t timeout);
}  // namespace qvel_dcha

// Paths shared by the cluster-file-system role functions.
#pragma once

namespace qvel::cfs {
inline constexpr const char *kInfoConf = "/etc/qvelinfo.conf";
inline constexpr const char *kJoinKey = "join_nxm_cms";

// True when this node joined the cluster (the key says "yes"; absent: no).
bool NodeJoined();
}  // namespace qvel::cfs

// Which configured host ("host0" or "host1") a node type stands for.
#pragma once
#include "qvel/ha.h"

namespace qvel_ha {

inline constexpr char kNodeStatusFile[] = "/tmp/ha/ha_node_status";
inline constexpr int kHostNameSize = 64;

// Side of the pair: 0 host0, 1 host1, -1 a local or remote node that matches
// neither, -2 a type outside 1..4. host0/host1 receive the configured names
// (empty when unreadable).
int NodeSide(HA_NODE_TYPE type, char (&host0)[kHostNameSize], char (&host1)[kHostNameSize]);

}  // namespace qvel_ha

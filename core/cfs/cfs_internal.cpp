/*
 * Reads the key anew on each call; a result other than TRUE means not joined.
 */
#include "cfs_internal.hpp"

#include "qvel/file.h"

namespace qvel::cfs {
bool NodeJoined() { return QLIBCFileCheckKeyValue(kInfoConf, kJoinKey, "yes", FALSE) == TRUE; }
}  // namespace qvel::cfs

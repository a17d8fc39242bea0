/*
 * Gives the role only when the node has joined and its gluster_id lookup is positive; a lookup
 * error is passed on.
 */
#include "cfs_internal.hpp"
#include "qvel/cfs.h"

extern "C" int QVELGlusterNodeRoleGet(void) {
    if (!qvel::cfs::NodeJoined()) return 0;
    char szId[QVEL_GLUSTER_ID_SIZE] = {0};
    int ret = QVELGlusterConfGetKeyValue("gluster_id", szId, sizeof(szId));
    if (ret <= 0) return ret;
    return QVELGlusterRoleGet();
}

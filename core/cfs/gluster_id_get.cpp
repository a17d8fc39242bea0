/*
 * Gives the cluster id only to a joined node with a role; otherwise the buffer stays untouched.
 */
#include "cfs_internal.hpp"
#include "qvel/cfs.h"
#include "qvel/support/log.hpp"

extern "C" int QVELGlusterIdGet(char *szBuf, int cbBuf) {
    if (!qvel::cfs::NodeJoined()) return 0;
    int role = QVELGlusterRoleGet();
    if (role <= 0) return role;
    // Tested after the role, so a node without one gets 0 even with a bad buffer.
    if (szBuf == nullptr || cbBuf < QVEL_GLUSTER_ID_SIZE) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    return QVELGlusterConfGetKeyValue("gluster_id", szBuf, cbBuf);
}

/*
 * Gives 1 with the storage bit set, 0 without it, -1 on error.
 */
#include "qvel/cfs.h"

extern "C" int QVELGlusterIsStorageNode(void) { return QVELGlusterRoleTest(QVEL_GLUSTER_ROLE_STORAGE); }

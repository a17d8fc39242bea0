/* Cluster-file-system role of this node, read from the management package's
 * configuration. The role tests answer 1, 0, or -1 when the role could not be
 * read, so callers can tell "no storage node" from "unknown". */
#ifndef QVEL_CFS_H
#define QVEL_CFS_H

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_GLUSTER_CONF_PATH "/var/packages/Ombriskel/etc/qvelgluster.conf"
#define QVEL_GLUSTER_ROLE_STORAGE 0x1
#define QVEL_GLUSTER_ID_SIZE 64

/* Reads a key of the cluster configuration into buf (zeroed first); the result of
 * QLIBCFileGetKeyValue, 0 when the file is missing, -1 for a null key. */
int QVELGlusterConfGetKeyValue(const char *szKey, char *szBuf, int cbBuf);
/* Role mask 1..15; 0 when absent or out of range; -1 when reading failed. */
int QVELGlusterRoleGet(void);
/* Role mask of a node that joined the cluster and has an id; else 0; -1 on failure. */
int QVELGlusterNodeRoleGet(void);
/* 1 when the node role has one of the bits; 0 when not or role 0; -1 unknown. */
int QVELGlusterRoleTest(int roleBits);
int QVELGlusterIsStorageNode(void);
/* Cluster id of a joined node with a role (buffer of at least 64 bytes). */
int QVELGlusterIdGet(char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif

#endif

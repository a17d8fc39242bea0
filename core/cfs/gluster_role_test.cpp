/*
 * One common bit is enough: role 5 tested with 4 gives 1, with 2 gives 0.
 */
#include "qvel/cfs.h"

extern "C" int QVELGlusterRoleTest(int roleBits) {
    int role = QVELGlusterNodeRoleGet();
    if (role < 0) return -1;
    if (role == 0) return 0;
    return (role & roleBits) ? 1 : 0;
}

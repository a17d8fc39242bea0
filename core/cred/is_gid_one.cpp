/*
 * Only the group decides; the uid is taken and ignored.
 */
#include "qvel/cred.h"

extern "C" bool IsGidOne(uid_t, gid_t gid) { return gid == 1; }

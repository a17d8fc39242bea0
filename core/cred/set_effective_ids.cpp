#include <unistd.h>

#include "qvel/cred.h"

// Only the effective ids: real and saved ids stay, so root can come back.
extern "C" bool SetEffectiveIds(uid_t uid, gid_t gid) {
    if (::getegid() != gid && ::setresgid(static_cast<gid_t>(-1), gid, static_cast<gid_t>(-1)) != 0) return false;
    if (::geteuid() != uid && ::setresuid(static_cast<uid_t>(-1), uid, static_cast<uid_t>(-1)) != 0) return false;
    return true;
}

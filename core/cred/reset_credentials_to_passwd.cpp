#include <unistd.h>

#include "qvel/cred.h"

extern "C" bool ResetCredentialsToPasswd(bool bEffectiveOnly, struct passwd pw) {
    if (!InitGroupsLogged(pw.pw_name, pw.pw_gid)) return false;
    if (bEffectiveOnly) return SetEffectiveIds(pw.pw_uid, pw.pw_gid);
    // Group first: once the uid is gone the process may not change groups.
    if (::setresgid(pw.pw_gid, pw.pw_gid, pw.pw_gid) != 0) return false;
    return ::setresuid(pw.pw_uid, pw.pw_uid, pw.pw_uid) == 0;
}

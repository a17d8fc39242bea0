/*
 * Loads the user's supplementary groups plus gid. This needs privilege, so it has to run before
 * root is given up; a failure is logged with errno.
 */
#include <cerrno>
#include <cstring>
#include <grp.h>

#include "cred_internal.hpp"
#include "qvel/cred.h"

extern "C" bool InitGroupsLogged(const char *szName, gid_t gid) {
    if (::initgroups(szName, gid) == 0) return true;
    qvel::cred::LogAuth("ERROR: initgroups(%s, %d) [%s]", szName ? szName : "(null)", static_cast<int>(gid),
                        std::strerror(errno));
    return false;
}

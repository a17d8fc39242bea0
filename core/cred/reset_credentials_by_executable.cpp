/*
 * Regains effective root, then takes on the ids of the file's owner. After a permanent switch to
 * another user the first step fails, because no root id is left to return to.
 */
#include "cred_internal.hpp"
#include "qvel/cred.h"

extern "C" bool ResetCredentialsByExecutable(const char *szPath, bool bFollowLinks) {
    if (!SetEffectiveIds(0, 0)) {
        qvel::cred::LogAuth("ERROR: You shall not pass by ResetCredentialsByExecutable!");
        return false;
    }
    return ResetCredentialsByExecutableNoRegain(szPath, bFollowLinks);
}

// c_str() selects the C function above, so this does not call itself.
bool ResetCredentialsByExecutable(const std::string &path, bool bFollowLinks) {
    return ResetCredentialsByExecutable(path.c_str(), bFollowLinks);
}

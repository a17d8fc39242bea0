/*
 * Looks the user up by name and applies the entry with the privileges the process has now, so the
 * caller must already be able to change groups and ids.
 */
#include <cerrno>
#include <cstring>
#include <pwd.h>

#include "cred_internal.hpp"
#include "qvel/cred.h"

extern "C" bool ResetCredentialsByNameNoRegain(const char *szName, bool bEffectiveOnly) {
    size_t size = 0;
    // Holds the strings of pw, among them the name later used for the group lookup.
    qvel::cred::LookupBuffer buf = qvel::cred::AllocLookupBuffer(&size);
    if (!buf) return false;
    struct passwd pw;
    struct passwd *found = nullptr;
    // A null name skips the lookup and is reported as EINVAL through the same error path.
    int err = szName != nullptr ? ::getpwnam_r(szName, &pw, buf.get(), size, &found) : EINVAL;
    if (found == nullptr) {
        qvel::cred::LogAuth("ERROR: getpwnam(%s) [%s]", szName ? szName : "(null)",
                            err != 0 ? std::strerror(err) : "Name not found");
        return false;
    }
    return ResetCredentialsToPasswd(bEffectiveOnly, pw);
}

bool ResetCredentialsByNameNoRegain(const std::string &name, bool bEffectiveOnly) {
    return ResetCredentialsByNameNoRegain(name.c_str(), bEffectiveOnly);
}

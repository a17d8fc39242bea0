/*
 * Regains effective root, then switches to the named user. Without root as real or saved uid the
 * first step fails, and the name is never looked up.
 */
#include "cred_internal.hpp"
#include "qvel/cred.h"

extern "C" bool ResetCredentialsByName(const char *szName, bool bEffectiveOnly) {
    if (!SetEffectiveIds(0, 0)) {
        qvel::cred::LogAuth("ERROR: You shall not pass by ResetCredentialsByName!");
        return false;
    }
    return ResetCredentialsByNameNoRegain(szName, bEffectiveOnly);
}

bool ResetCredentialsByName(const std::string &name, bool bEffectiveOnly) {
    return ResetCredentialsByName(name.c_str(), bEffectiveOnly);
}

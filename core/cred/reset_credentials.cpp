/*
 * Regains effective root first, since changing groups and switching to another user need it, then
 * hands the entry on.
 */
#include "cred_internal.hpp"
#include "qvel/cred.h"

extern "C" bool ResetCredentials(bool bEffectiveOnly, struct passwd pw) {
    if (!SetEffectiveIds(0, 0)) {
        qvel::cred::LogAuth("ERROR: You shall not pass by ResetCredentials!");
        return false;
    }
    return ResetCredentialsToPasswd(bEffectiveOnly, pw);
}

/* Switching the process's user and group ids to a password-database entry,
 * for good (real, effective and saved ids) or only the effective ids, so that
 * root can be regained later. Results are true on success; failures are
 * logged to syslog (LOG_AUTH, LOG_ERR) and record no last error. */
#ifndef QVEL_CRED_H
#define QVEL_CRED_H

#include <pwd.h>
#include <sys/types.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#else
#include <stdbool.h>
#endif

/* Regain root, then switch to the entry. */
bool ResetCredentials(bool bEffectiveOnly, struct passwd pw);
/* Regain root, then switch to the named user. */
bool ResetCredentialsByName(const char *szName, bool bEffectiveOnly);
/* Regain root, then switch to the owner of the file: effective ids only when
 * the file's group id is 1, for good otherwise. */
bool ResetCredentialsByExecutable(const char *szPath, bool bFollowLinks);
/* The same switches without regaining root first. */
bool ResetCredentialsByNameNoRegain(const char *szName, bool bEffectiveOnly);
bool ResetCredentialsByExecutableNoRegain(const char *szPath, bool bFollowLinks);
/* The switch itself: supplementary groups, then gid, then uid. */
bool ResetCredentialsToPasswd(bool bEffectiveOnly, struct passwd pw);
/* Sets the effective gid, then the effective uid, where they differ. */
bool SetEffectiveIds(uid_t uid, gid_t gid);
/* initgroups, logging a failure. */
bool InitGroupsLogged(const char *szName, gid_t gid);
/* true when gid is 1. */
bool IsGidOne(uid_t uid, gid_t gid);

#ifdef __cplusplus
}

bool ResetCredentialsByName(const std::string &name, bool bEffectiveOnly);
bool ResetCredentialsByExecutable(const std::string &path, bool bFollowLinks);
bool ResetCredentialsByNameNoRegain(const std::string &name, bool bEffectiveOnly);
bool ResetCredentialsByExecutableNoRegain(const std::string &path, bool bFollowLinks);
#endif

#endif

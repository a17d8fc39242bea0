/*
 * Switches to the owner of a file: stat gives the uid, the password database gives that user's
 * entry, and ResetCredentialsToPasswd applies it. Each failure before that last step is logged and
 * leaves the ids as they were.
 */
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>

#include "cred_internal.hpp"
#include "qvel/cred.h"

extern "C" bool ResetCredentialsByExecutableNoRegain(const char *szPath, bool bFollowLinks) {
    if (szPath == nullptr) {
        qvel::cred::LogAuth("ERROR: path shall NOT be NULL");
        return false;
    }
    struct stat st;
    // Without following links, the owner of the symbolic link itself counts, not that of its
    // target.
    if ((bFollowLinks ? ::stat(szPath, &st) : ::lstat(szPath, &st)) != 0) {
        qvel::cred::LogAuth("ERROR: stat(%s) [%s]", szPath, std::strerror(errno));
        return false;
    }
    size_t size = 0;
    // The strings in pw point into this buffer, so it must live until the switch is done.
    qvel::cred::LookupBuffer buf = qvel::cred::AllocLookupBuffer(&size);
    if (!buf) return false;
    struct passwd pw;
    struct passwd *found = nullptr;
    int err = ::getpwuid_r(st.st_uid, &pw, buf.get(), size, &found);
    // An unknown uid gives a return value of 0 and a null result, so the pointer is tested, and
    // the error text comes from err, not errno.
    if (found == nullptr) {
        qvel::cred::LogAuth("ERROR: getpwuid(%d) [%s]", static_cast<int>(st.st_uid),
                            err != 0 ? std::strerror(err) : "UID not found");
        return false;
    }
    // The owner's own entry decides the ids; the file's group only chooses
    // between an effective and a permanent switch.
    return ResetCredentialsToPasswd(IsGidOne(st.st_uid, st.st_gid), pw);
}

bool ResetCredentialsByExecutableNoRegain(const std::string &path, bool bFollowLinks) {
    return ResetCredentialsByExecutableNoRegain(path.c_str(), bFollowLinks);
}

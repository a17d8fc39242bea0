#include <cerrno>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

#include "ccc_internal.hpp"

namespace qvel_ccc {
namespace {
constexpr int kAuthInfo = LOG_AUTH | LOG_INFO;
constexpr int kAuthErr = LOG_AUTH | LOG_ERR;

const char *ErrText(int err, char *buf, size_t size) {
    // The GNU strerror_r may return a static string instead of filling buf.
    return strerror_r(err, buf, size);
}

// One setres*id(-1, id, -1) call with its log line; true on success.
bool SetEffective(bool user, unsigned id) {
    int rc = user ? setresuid(static_cast<uid_t>(-1), id, static_cast<uid_t>(-1))
                  : setresgid(static_cast<gid_t>(-1), id, static_cast<gid_t>(-1));
    const char *which = user ? "resuid" : "resgid";
    if (rc == 0) {
        if (id == 0) QLOG(kAuthInfo, "WARNING: set%s(%d, %d, %d)", which, -1, 0, -1);
        return true;
    }
    char buf[1024];
    const char *text = ErrText(errno, buf, sizeof(buf));
    QLOG(kAuthErr, "ERROR: set%s(%d, %d, %d) [%s]", which, -1, static_cast<int>(id), -1, text);
    return false;
}
}  // namespace

CriticalSection::CriticalSection() : savedUid_(geteuid()), savedGid_(getegid()) {
    bool ok = true;
    if (savedGid_ != 0) ok = SetEffective(false, 0);
    if (ok && savedUid_ != 0) ok = SetEffective(true, 0);
    if (!ok) {
        QLOG(kAuthErr, "ERROR: ENTERCriticalSection");
        errno = EPERM;
    } else {
        errno = 0;
    }
}

CriticalSection::~CriticalSection() {
    const bool uidChanged = geteuid() != savedUid_;
    const bool gidChanged = getegid() != savedGid_;
    bool ok = true;
    // Root first, so the group can be put back whatever it is now.
    if (uidChanged) ok = SetEffective(true, 0);
    if (ok && gidChanged) ok = SetEffective(false, savedGid_);
    if (ok && uidChanged) ok = SetEffective(true, savedUid_);
    if (!ok) {
        QLOG(kAuthErr, "ERROR: LEAVECriticalSection");
        errno = EPERM;
    } else {
        errno = 0;
    }
}
}  // namespace qvel_ccc

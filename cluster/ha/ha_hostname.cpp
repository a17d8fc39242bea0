// Host names by which the library recognises its own node, and safe mode.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ha_hostname_internal.hpp"
#include "ha_internal.hpp"
#include "ha_priority_raise.hpp"
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/lock.h"
#include "qvel/support/raii.hpp"

namespace {
// Callers of the name functions must supply a buffer of this size.
constexpr int kHostLen = 64;

// The recorded name in world-writable /tmp steers which node this one takes
// itself for: only a regular file of root's, never through a link.
qvel::UniqueFile OpenRootFile(const char *path) {
    // O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO, which the S_ISREG
    // test then turns away.
    qvel::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return {};
    struct stat st;
    // The checks look at the open descriptor, not the path, so the file cannot be swapped between
    // test and read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return {};
    qvel::UniqueFile f(::fdopen(fd.get(), "r"));
    // The stream owns the descriptor from here on; without the release it would be closed twice.
    if (f) fd.release();
    return f;
}
}  // namespace

namespace qvel_ha {
int MachineHostname(char *buf) {
    if (QLIBCFileLock(QLIBC_LOCK_HOST | LOCK_SH | LOCK_NB, 5) != 0) {
        QLIBC_ERR(ERR_LOCK_FAILED);
        return -1;
    }
    char name[kHostLen] = {0};
    // errno is cleared before the call and copied before the unlock, which could change it, so the
    // test below sees only what gethostname left.
    errno = 0;
    int rc = ::gethostname(name, sizeof(name));
    int err = errno;
    QLIBCFileUnlock(QLIBC_LOCK_HOST);
    if (rc != 0 || err == ENAMETOOLONG) {
        QLIBC_ERR(ERR_SYS_UNKNOWN);
        return -1;
    }
    name[kHostLen - 1] = '\0';
    // Only the part before the first dot counts: "node1.lan" becomes "node1", and ".lan" becomes
    // empty with result 0.
    if (char *dot = std::strchr(name, '.')) *dot = '\0';
    std::memcpy(buf, name, std::strlen(name) + 1);
    return name[0] != '\0' ? 1 : 0;
}

bool IsOriginalHostname(const char *configured, const char *original) {
    // One \n and then one \r are taken off the length, so "node1\r\n" counts as 5 characters.
    std::size_t n = std::strlen(original);
    if (n > 0 && original[n - 1] == '\n') --n;
    if (n > 0 && original[n - 1] == '\r') --n;
    // Without the length test, a configured "node12" would match the original "node1", as only n
    // characters are compared.
    return std::strlen(configured) == n && std::strncmp(configured, original, n) == 0;
}
}  // namespace qvel_ha

int HANetLnxGetHostname(char *buf) {
    if (buf == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return qvel_ha::MachineHostname(buf);
}

int HAGetOriginalHostname(char *buf) {
    if (buf == nullptr) {
        HA_ERR("Bad parameter.");
        return -1;
    }
    qvel::UniqueFile f = OpenRootFile(qvel_ha::kOriginalHostnameTmp);
    // The second file is tried only when the first cannot be opened; a first file that opens but
    // is empty leads straight to the live host name.
    if (!f) f.reset(std::fopen(qvel_ha::kOriginalHostnameVar, "re"));
    if (f) {
        char line[kHostLen] = {0};
        if (std::fgets(line, sizeof(line), f.get()) != nullptr && line[0] != '\0') {
            // The whole 64-byte array is copied, line end included, so comparisons must go through
            // IsOriginalHostname.
            std::memcpy(buf, line, sizeof(line));
            return 1;
        }
    }
    int r = HANetLnxGetHostname(buf);
    if (r != 1)
        HA_ERR("Failed to get hostname.[0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine());
    return r;
}

std::string HAGetHostnameString() {
    char name[kHostLen] = {0};
    if (HAGetOriginalHostname(name) != 1) {
        HA_ERR("Failed to get hostname.");
        name[0] = '\0';
    }
    try {
        return std::string(name);
    } catch (...) {
        return {};
    }
}

int HAIsSafeMode(void) {
    qvel_ha::PriorityRaise raise;
    return HAIsRunning() == 1 && QLIBCFileExist(qvel_ha::kSafeModeFlag) ? 1 : 0;
}

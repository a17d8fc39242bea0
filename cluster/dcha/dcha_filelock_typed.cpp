// Typed locks: one lock file per kind of shared state.
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

// Locks shared state by type, with an flock on the file that kTypes names for it. DCHAFileLock
// gives the caller an open stream that stands for the lock, and DCHAFileUnlock releases and closes
// it. DCHAForceFileUnlock works without the stream, by removing the file's name.
// QVELDCHAAdjustSystemRaidLock wraps the first two for one fixed type.
#define DCHA_SRC "dcha_filelock"
#include "dcha_internal.hpp"

namespace {
struct TypeRow {
    int type;
    const char *path;
};
// Looked up by value, not by position: there is no type 4, so type 5 is the fifth row.
constexpr TypeRow kTypes[] = {
    {0, "/tmp/dcha/.dcha.ha.conf.lock"},
    {1, "/tmp/dcha/.dcha.ha.status.lock"},
    {2, "/tmp/dcha/.dcha.ha.hwinfo.lock"},
    {3, "/tmp/dcha/.dcha.adjust.sys.disk.lock"},
    {5, "/tmp/dcha/.dcha.boot.procedure.lock"},
    {6, "/tmp/dcha/.dcha.boot.update.daemon.file.lock"},
    {7, "/tmp/dcha/.dcha.boot.receive.daemon.file.lock"},
    {8, "/tmp/dcha/ui/.dcha.lock.load.ui.dchainfo"},
    {9, "/tmp/dcha/ui/.dcha.lock.load.ui.dchalocalnode"},
    {10, "/tmp/dcha/ui/.dcha.lock.load.ui.dcharemotenode"},
    {11, "/tmp/dcha/.dcha.lock.upgrade.bios"},
    {12, "/tmp/dcha/.dcha.check.healthy.status.lock"},
};

const char *PathOfType(int type) {
    for (const TypeRow &r : kTypes)
        if (r.type == type) return r.path;
    return nullptr;
}
}  // namespace

extern "C" int DCHAFileLock(int type, int retries, FILE **holder) {
    if (holder == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    const char *path = PathOfType(type);
    if (path == nullptr) {
        DCHA_ERR("Error file lock type : %d", type);
        // An unknown type also closes the stream passed in, so *holder must be null or an open
        // stream on entry, not uninitialised.
        if (*holder != nullptr) {
            std::fclose(*holder);
            *holder = nullptr;
        }
        return -1;
    }
    *holder = qvel_dcha::OpenLockStream(path);
    if (*holder == nullptr) {
        DCHA_ERR("failed to fopen %s, errno=%m", path);
        return -1;
    }
    // retries + 1 attempts, 1 s between them (none after the last).
    long attempts = retries < 0 ? 1 : static_cast<long>(retries) + 1;
    // With retries 3 there are up to four attempts and three pauses, about 3 s in all.
    for (long i = 0; i < attempts; ++i) {
        if (qvel_dcha::TryLock(*holder)) return 0;
        if (i + 1 < attempts) ::sleep(1);
    }
    // After a failure *holder is null, so a later DCHAFileUnlock on it just gives -1.
    std::fclose(*holder);
    *holder = nullptr;
    return -1;
}

extern "C" int DCHAFileUnlock(FILE **holder) {
    if (holder == nullptr || *holder == nullptr) return -1;
    // A failed unlock is only logged: closing the stream below gives up this descriptor's hold
    // anyway, and the result is 0.
    if (::flock(::fileno(*holder), LOCK_UN) != 0)
        DCHA_ERR("failed to unlock, file pointer:%lx errno=%m", reinterpret_cast<unsigned long>(*holder));
    std::fclose(*holder);
    *holder = nullptr;
    return 0;
}

extern "C" int DCHAForceFileUnlock(int type) {
    const char *path = PathOfType(type);
    if (path == nullptr) {
        DCHA_ERR("Error file lock type : %d", type);
        return -1;
    }
    // Holders of the old file keep it; new lockers get a fresh one.
    (void)::unlink(path);
    // 0 also when there was no file to remove; only an unknown type fails.
    return 0;
}

extern "C" int QVELDCHAAdjustSystemRaidLock(FILE **holder, int lock) {
    if (holder == nullptr) return -1;
    // Retries 0 means one attempt without waiting, so a lock held elsewhere gives -1 at once.
    if (lock != 0) return DCHAFileLock(DCHA_LOCK_ADJUST_SYS_DISK, 0, holder) == 0 ? 0 : -1;
    if (DCHAFileUnlock(holder) != 0) {
        DCHA_ERR("Failed to unlock.");
        return -1;
    }
    return 0;
}

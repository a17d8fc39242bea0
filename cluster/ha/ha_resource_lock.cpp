// Resource locks between processes: an exclusive flock on one file per type
// under "/tmp/ha/".
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ha_internal.hpp"
#include "qvel/support/raii.hpp"

namespace {
constexpr char kLockDir[] = "/tmp/ha/";

struct LockRow {
    int type;
    const char *path;
};
// A new type needs both a higher HA_RESOURCE_LOCK_NUM and a row here; without the row its lookup
// gives -1.
constexpr LockRow kLocks[HA_RESOURCE_LOCK_NUM] = {
    {0, "/tmp/ha/.ha.space.lock"},
    {1, "/tmp/ha/.ha.hdinfoset.lock"},
    {2, "/tmp/ha/.ha.mdinfoset.lock"},
    {3, "/tmp/ha/.ha.ifinfoset.lock"},
    {4, "/tmp/ha/.ha.nodeinfoset.lock"},
    {5, "/tmp/ha/.ha.upgrade.lock"},
    {6, "/tmp/ha/.ha.qvellog.send.lock"},
    {7, "/tmp/ha/.ha.space.check.task.lock"},
    {8, "/tmp/ha/.ha.load_overview.lock"},
    {9, "/tmp/ha/.ha.load_space.lock"},
    {10, "/tmp/ha/.ha.crm_operation.lock"},
    {11, "/tmp/ha/.ha.disk_info.lock"},
    {12, "/tmp/ha/.ha.hb_operation.lock"},
    {13, "/tmp/ha/.ha.user_action_impact_conf.lock"},
    {14, "/tmp/ha/.ha.hotspare_conf.lock"},
};

// The lock file sits under world-writable /tmp: the directory must be root's
// own (no link) and the file is opened without following a link and without
// truncation, so a planted name never makes root empty another file.
FILE *OpenLockFile(const char *path) {
    struct stat st;
    // A directory that others may write to is refused as well, since they could replace the lock
    // files in it.
    if (::lstat(kLockDir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0) {
        // Set by hand because these checks can fail without touching errno, which the caller logs
        // through %m.
        errno = EPERM;
        return nullptr;
    }
    // O_CLOEXEC matters for the lock itself: a program started meanwhile would inherit the
    // descriptor and keep the flock held after this process closes it.
    qvel::UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!fd) return nullptr;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) {
        errno = EPERM;
        return nullptr;
    }
    // Unlike fopen, fdopen does not truncate for "w+"; the mode only has to fit the O_RDWR
    // descriptor.
    FILE *fp = ::fdopen(fd.get(), "w+");
    if (fp != nullptr) fd.release();
    return fp;
}
}  // namespace

// Searches by the type column, so rows need not stand in type order.
int HAResourceLockIndex(HA_RESOURCE_LOCK_TYPE type) {
    for (int i = 0; i < HA_RESOURCE_LOCK_NUM; ++i)
        if (kLocks[i].type == type) return i;
    return -1;
}

// On success *holder owns the locked stream until HAResourceUnlock. Pass an initialised holder
// that holds no lock: an unknown type closes a non-null one, and a known type overwrites it.
int HAResourceLock(FILE **holder, HA_RESOURCE_LOCK_TYPE type, int tries) {
    if (holder == nullptr) {
        HA_ERR("Error parameter");
        return -1;
    }
    int row = HAResourceLockIndex(type);
    if (row < 0) {
        HA_ERR("Error file lock type : %d", type);
        if (*holder != nullptr) {
            std::fclose(*holder);
            *holder = nullptr;
        }
        return -1;
    }
    // A failure here is not final, because OpenLockFile checks the directory itself.
    if (::mkdir(kLockDir, 0755) != 0 && errno != EEXIST) HA_ERR("mkdir failed %s", std::strerror(errno));
    const char *path = kLocks[row].path;
    *holder = OpenLockFile(path);
    if (*holder == nullptr) {
        HA_ERR("failed to fopen %s, errno=%m", path);
        return -1;
    }
    // tries counts the repeats after the first attempt: 3 allows four attempts with three
    // one-second sleeps, 0 allows one attempt, and a negative value keeps waiting.
    for (int failed = 0;; ++failed) {
        if (::flock(fileno(*holder), LOCK_EX | LOCK_NB) == 0) return 0;
        if (failed == tries) break;
        ::sleep(1);
    }
    std::fclose(*holder);
    *holder = nullptr;
    return -1;
}

int HAResourceUnlock(FILE **holder) {
    if (holder == nullptr || *holder == nullptr) return -1;
    // A failed unlock is only logged, since closing the descriptor gives up the lock too.
    if (::flock(fileno(*holder), LOCK_UN) != 0) HA_ERR("failed to unlock, errno=%m");
    std::fclose(*holder);
    *holder = nullptr;
    return 0;
}

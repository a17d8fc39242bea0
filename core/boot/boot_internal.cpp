#include "boot_internal.hpp"

#include <mntent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvel/boot.h"

namespace qvel::boot {
namespace {
std::atomic<pid_t> gHolder{0};
}

bool HeldByThisProcess() { return gHolder.load() == ::getpid(); }

void SetHeld(bool held) { gHolder.store(held ? ::getpid() : 0); }

MountFn &MountCall() {
    static MountFn fn = ::mount;
    return fn;
}

namespace {
constexpr const char *kMountTable = "/proc/self/mounts";
// More than one stale mount can be stacked on the mount point; a few is
// already far more than any killed run leaves.
constexpr int kMaxStale = 8;

// The device of the topmost mount on dir, or "" when nothing is mounted there.
std::string MountedOn(const char *dir) {
    FILE *fp = ::setmntent(kMountTable, "re");
    if (fp == nullptr) return "";
    std::string device;
    struct mntent entry {};
    char buf[4096];
    while (::getmntent_r(fp, &entry, buf, sizeof buf) != nullptr)
        if (std::strcmp(entry.mnt_dir, dir) == 0) device = entry.mnt_fsname;
    ::endmntent(fp);
    return device;
}

// Only the holder of the boot lock may call this: a mount left on the boot
// mount point then belongs to a run that was killed while it held the lock.
void UnmountStale(const char *dir) {
    for (int i = 0; i < kMaxStale; ++i) {
        const std::string device = MountedOn(dir);
        if (device.empty()) return;
        BOOT_LOG("unmount %s left on %s", device.c_str(), dir);
        if (::umount(dir) != 0) {
            BOOT_LOG("failed to unmount %s from %s (errno:%d)", device.c_str(), dir, errno);
            return;
        }
    }
}
}  // namespace

int PartitionMountAt(const char *device, const char *dir, int mode) {
    if (mode != QVEL_BOOT_MODE_MOUNT) {
        ::umount(dir);  // already gone is fine: the lock is released all the same
        QVELBootUnlock();
        return 0;
    }
    char dev[kDeviceBuf];
    std::snprintf(dev, sizeof(dev), "%s", device);
    // The mount is tried even without the lock; a failed mount gives back
    // only a lock that this call took, so the semaphore never exceeds 1.
    const bool locked = QVELBootLock() == TRUE;
    if (locked && std::strcmp(dir, QVEL_BOOT_MOUNT_DIR) == 0) UnmountStale(dir);
    if (QVELBootDeviceMount(dev, dir) != 0) {
        if (locked) QVELBootUnlock();
        return -1;
    }
    return 0;
}
}  // namespace qvel::boot

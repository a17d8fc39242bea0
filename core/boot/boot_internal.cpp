#include "boot_internal.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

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
    if (QVELBootDeviceMount(dev, dir) != 0) {
        if (locked) QVELBootUnlock();
        return -1;
    }
    return 0;
}
}  // namespace qvel::boot

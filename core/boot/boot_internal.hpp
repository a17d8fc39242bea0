// Shared pieces of the boot lock: the per-process record of the held lock,
// the "%s(%d): " log lines, the mount call and the mount-under-lock sequence.
#pragma once
#include <sys/types.h>
#include <syslog.h>

// Lines of the boot lock start with "file(line): ".
#define BOOT_LOG(fmt, ...) syslog(LOG_ERR, "%s(%d): " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace qvel::boot {
constexpr size_t kDeviceBuf = 4096;

// The semaphore can only be given back by the process that took it: the
// record keeps the holder's pid, so a forked child never counts as holder.
bool HeldByThisProcess();
void SetHeld(bool held);

// mount(2); replaceable for tests of file-system types this kernel lacks.
using MountFn = int (*)(const char *source, const char *target, const char *fstype, unsigned long flags,
                        const void *data);
MountFn &MountCall();

// Mode 1: lock, then mount the device at dir; on failure unlock what this
// call locked and give -1. Holding the lock, it first unmounts whatever a
// killed run left on "/tmp/bootmnt". Other modes: unmount dir and unlock; 0.
int PartitionMountAt(const char *device, const char *dir, int mode);
}  // namespace qvel::boot

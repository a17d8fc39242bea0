// Pieces shared by the analysis sources: bounded key reads, the "extramsg"
// reason, the package space check and the disk probes behind the system
// partition rule (the maker's disks are not on every machine).
#pragma once
#include <cstdint>

#include "qvel/types.h"
#include "updater/analysis.h"

namespace updt::analysis {
// Reads a key of at most `width` characters into buf (width + 1 bytes).
// > 0 found, 0 absent or empty, -1 unreadable or longer than width.
int ReadKey(const char *path, const char *key, char *buf, int width);

// The user-facing reason of a refusal, key "extramsg" of the message file.
void SetExtraMessage(const char *text);

// Twice the packages must fit on one internal volume (older systems). 0 or 16.
int CheckPackageSize(const PATCH_VERSION_INFO &patch);
// The test behind it, with the name its log lines carry: 0 passed, -1 refused
// or not decidable (no list, mount points not listed). writeMessage: a refusal
// also writes "extramsg".
int PackageSpaceTest(const PATCH_VERSION_INFO &patch, const char *name, bool writeMessage);

// The version a system too old for this patch must install first ("2.1",
// "4.3", "5.0", "5.2-5565" or "6.0-7321").
const char *IntermediateVersion(const SYS_VERSION_INFO &sys);

// The devices behind the system partition rule.
struct DiskProbe {
    BOOL (*supportRaid)();
    BOOL (*isTovikNxm)();
    // Size in bytes of a block device: 0, -1 when it cannot be opened,
    // -2 when the size request fails.
    int (*blockDeviceBytes)(const char *device, uint64_t *bytes);
    // Partition geometry as QVELDiskPartitionGeometryGet.
    long long (*partitionGeometry)(int part, const char *disk, unsigned long *start, unsigned long *type);
};
DiskProbe &Probe();
}  // namespace updt::analysis

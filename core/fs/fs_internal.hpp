// The file-system kind table and the mount-table walk shared by the
// file-system functions.
#pragma once
#include <cstdio>
#include <functional>
#include <string_view>

namespace qvel::fs {
inline constexpr const char *kMountTable = "/proc/mounts";

// Kind decided by the mount's type name, or -1 when the name does not decide it.
int KindByTypeName(std::string_view type);
// Kind decided by the statfs magic number, or -1 for an unknown file system.
int KindByMagic(unsigned long magic);
// The kind of a mount: its type name decides first, then the magic number; -1
// for a file system this system does not report.
int Kind(std::string_view type, unsigned long magic);
// Read-only state of a mount: QVEL_FS_RO when the options begin with "ro" or
// contain "corrupt", else QVEL_FS_RW.
int ReadOnlyState(std::string_view options);

struct MountEntry {
    const char *device;
    const char *dir;
    const char *type;
    const char *options;
};
// Calls fn for every entry of the mount table (4096-byte lines) other than
// "aufs", in file order, until fn returns false.
void ForEachMount(FILE *fp, const std::function<bool(const MountEntry &)> &fn);
}  // namespace qvel::fs

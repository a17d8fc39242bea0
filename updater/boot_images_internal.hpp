// Shared pieces of the boot image set: the partition side of a row, the
// backup copy of a row, and the check of a caller's table.
#pragma once
#include <string>

#include "updater/patch_info.h"

namespace updt::boot {
inline constexpr const char *kMountDir = "/tmp/bootmnt";
inline constexpr const char *kManifest = "checksum.qvel";

// "/tmp/bootmnt/<name>".
std::string OnPartition(const char *name);
// "<volume>/qvelb@ckup/<name>".
std::string InBackup(const char *name);
// A table the walks may read: not null, a row count within 0..8 and every
// row with both names. Logs and records ERR_BAD_PARAMETERS otherwise.
bool ValidTable(const PATCH_INFO *table, int count);
// lstat succeeds: the path names something, a dangling link included.
bool PathExists(const std::string &path);
}  // namespace updt::boot

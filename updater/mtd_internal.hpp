// Shared pieces of the flash (MTD) patching: paths in the patch directory,
// erase-block arithmetic, the dd line and the copy progress.
#pragma once
#include <cstdint>
#include <string>

#include "updater/mtd.h"

namespace updt::mtd {
// A null text as "(null)", for log lines.
inline const char *Str(const char *s) { return s != nullptr ? s : "(null)"; }
// "<patch dir>/<name>".
std::string InPatch(const char *name);
// "<patch dir>/b@ckup/mtd_<name>".
std::string BackupOf(const char *name);
// A partition name that may become part of a file name: no '/' and not
// "." or "..", so that "mtd_<name>" stays inside the backup folder.
bool SafePartName(const char *name);
bool FileExists(const std::string &path);
// Size of a regular file, or -1.
int64_t FileSize(const std::string &path);
// Erase blocks that len bytes need (rounded up); gEraseBlockSize must be set.
int32_t BlocksFor(int64_t len);
// Blocks of the partition minus the blocks its data needs.
int32_t Balance(uint32_t size, int64_t datalen);
// "/bin/dd if=<from> of=<to> bs=16384", every value quoted.
std::string DdLine(const std::string &from, const std::string &to);
// "/dev/mtd<index>".
std::string MtdDevice(int index);
// Adds to the bytes done and reports stage "P" at 60 + done * 40 / total.
void AddCopied(uint64_t bytes);
}  // namespace updt::mtd

// Small helpers of appliance-run; it links no project library on purpose
// (the descriptor owner is header-only).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "qvel/support/raii.hpp"

namespace appliance {

// Setup failures end the run with this status, so ctest shows them apart
// from the command's own failures.
inline constexpr int kSetupFailure = 125;

[[noreturn]] void Fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void FailErrno(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

using Fd = qvel::UniqueFd;

bool WriteAll(int fd, const void *data, size_t len);
// Creates or truncates `path` with `content`; false with errno on failure.
bool WriteFile(const std::string &path, const std::string &content, mode_t mode = 0644);
bool ReadFile(const std::string &path, std::string *out);
// mkdir -p; existing directories are fine.
void MakeDirs(const std::string &path, mode_t mode = 0755);
void MakeDir(const std::string &path, mode_t mode);
// mount(2) that ends the run on failure.
void Mount(const char *src, const std::string &target, const char *fstype, unsigned long flags,
           const char *data = nullptr);
// Read-only bind of an existing directory or file.
void BindReadOnly(const std::string &src, const std::string &target);
void CopyFile(const std::string &src, const std::string &dst, mode_t mode);
std::string DirName(const std::string &path);

}  // namespace appliance

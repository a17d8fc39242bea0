/*
 * Treats a root-owned regular file as a flag: one function tests for it, the other creates it and
 * also accepts one that already exists.
 */
#include "qvel/support/flag_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "qvel/support/raii.hpp"

namespace qvel {
namespace {
bool RootRegular(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == 0; }
}  // namespace

bool RootFlagPresent(const char *path) {
    struct stat st;
    // lstat describes a link itself, so a symbolic link is not a flag even if its target would
    // pass.
    if (path == nullptr || ::lstat(path, &st) != 0) return false;
    return RootRegular(st);
}

bool RootFlagCreate(const char *path) {
    if (path == nullptr) return false;
    // O_EXCL with O_CREAT never follows a link at the last component.
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) {
        struct stat st;
        return ::fstat(fd.get(), &st) == 0 && RootRegular(st);
    }
    if (errno == EEXIST) return RootFlagPresent(path);
    return false;
}
}  // namespace qvel

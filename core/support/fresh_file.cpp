#include "qvel/support/fresh_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/support/raii.hpp"

namespace qvel {
bool CreateFreshFile(const char *path, mode_t mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (unlink(path) != 0 && errno != ENOENT) return false;
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return false;
    // The umask must not decide who may read what root collects here.
    if (fchmod(fd.get(), mode) != 0) return false;
    return fd.close();
}
}  // namespace qvel

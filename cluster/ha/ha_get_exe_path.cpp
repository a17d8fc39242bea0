/*
 * Finds the program file of a process through its /proc link. The path is cleared first, so it is
 * empty when false is returned.
 */
#include <new>
#include <unistd.h>

#include "ha_internal.hpp"

namespace {
constexpr size_t kTargetSize = 1024;
}

bool HAGetExePath(pid_t pid, std::string &path) {
    try {
        path.clear();
        char link[64] = {};
        HASnprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(pid));
        char target[kTargetSize] = {};
        ssize_t n = ::readlink(link, target, sizeof(target));
        // A target that fills the buffer may have been cut.
        if (n < 0 || static_cast<size_t>(n) >= sizeof(target)) {
            HA_ERR("readlink() failed on %s: %m", link);
            return false;
        }
        // readlink writes no terminator, so the length has to come from its result.
        path.assign(target, static_cast<size_t>(n));
        return true;
    } catch (const std::bad_alloc &) {
        HA_ERR("Out of memory");
        return false;
    }
}

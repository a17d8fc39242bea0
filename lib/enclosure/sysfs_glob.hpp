// A glob(3) result that frees itself: the enclosure library finds its sysfs
// entries by pattern.
#pragma once
#include <glob.h>

#include <cstddef>

namespace qvel::enclosure {

class SysfsGlob {
public:
    // Runs glob(3) with the flags (matches sorted unless GLOB_NOSORT).
    explicit SysfsGlob(const char *pattern, int flags = 0) { rc_ = ::glob(pattern, flags, nullptr, &g_); }
    SysfsGlob(const SysfsGlob &) = delete;
    SysfsGlob &operator=(const SysfsGlob &) = delete;
    ~SysfsGlob() { ::globfree(&g_); }

    // glob's result: 0, GLOB_NOMATCH, GLOB_NOSPACE or GLOB_ABORTED.
    int result() const { return rc_; }
    std::size_t size() const { return rc_ == 0 ? g_.gl_pathc : 0; }
    const char *operator[](std::size_t i) const { return g_.gl_pathv[i]; }

private:
    glob_t g_{};
    int rc_ = GLOB_NOMATCH;
};

}  // namespace qvel::enclosure

// Small RAII holders shared by the sysfs readers of the enclosure library
// (streams: qvel::UniqueFile of qvel/support/raii.hpp).
#pragma once
#include <glob.h>

#include <cstdio>
#include <cstdlib>

#include "log_as.hpp"
#include "qvel/enclosure.h"

namespace qvel::enclosure {

// A glob result that is always released.
class GlobResult {
public:
    GlobResult() = default;
    ~GlobResult() {
        if (ran_) globfree(&g_);
    }
    GlobResult(const GlobResult &) = delete;
    GlobResult &operator=(const GlobResult &) = delete;
    // The result of glob(3); matches are sorted.
    int Run(const char *pattern, int flags = 0) {
        if (ran_) globfree(&g_);
        ran_ = true;
        return glob(pattern, flags, nullptr, &g_);
    }
    size_t size() const { return ran_ ? g_.gl_pathc : 0; }
    const char *operator[](size_t i) const { return g_.gl_pathv[i]; }

private:
    glob_t g_{};
    bool ran_ = false;
};

// The first line of the stream, newline included, in a malloc'd buffer the
// holder frees; null at end of file.
class Line {
public:
    explicit Line(FILE *f) {
        if (f != nullptr && getline(&buf_, &cap_, f) < 0) {
            std::free(buf_);
            buf_ = nullptr;
        }
    }
    ~Line() { std::free(buf_); }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    char *get() const { return buf_; }

private:
    char *buf_ = nullptr;
    size_t cap_ = 0;
};

// The block devices that a glob of a SAS node's end devices finds: fn(path,
// disk number) for each one whose name gives a disk number. 0 (also for no
// match), or -1 after a glob failure, logged as the group's file logFile.
template <class Fn>
int ForEachDisk(const char *pattern, const char *logFile, Fn fn) {
    GlobResult disks;
    const int rc = disks.Run(pattern);
    if (rc == GLOB_NOMATCH) return 0;
    if (rc != 0) {
        QLOG_ERR_AS(logFile, "error in glob function error:%d path:%s", rc, pattern);
        return -1;
    }
    for (size_t i = 0; i < disks.size(); ++i) {
        int diskId = 0;
        if (QVELEnclosureDiskIdGetByPath(disks[i], &diskId) == 0) fn(disks[i], diskId);
    }
    return 0;
}

}  // namespace qvel::enclosure

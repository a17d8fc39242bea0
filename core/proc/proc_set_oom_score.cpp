/*
 * Writes the calling process's score adjustment to its own /proc entry; values outside -1000 to
 * 1000 are refused before the file is opened.
 */
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qvel/error.h"
#include "qvel/proc.h"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCProcSetOomScore(int score) {
    if (score < -1000 || score > 1000) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    qvel::UniqueFd fd(::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC));
    if (!fd) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d\n", score);
    // n leaves out the ending null, and a short write counts as a failure.
    bool ok = ::write(fd.get(), text, static_cast<size_t>(n)) == n;
    // close() stands first so that it runs even after a failed write, and its own failure counts
    // too.
    ok = fd.close() && ok;
    if (!ok) {
        QLIBC_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}

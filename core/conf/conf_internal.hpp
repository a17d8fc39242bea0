// Shared by the flag functions: the read-once cache, and the marker logic of
// the flags that are remembered across processes until the next boot.
#pragma once
#include <atomic>

#include "qvel/types.h"

namespace qvel::conf {
// The first answer of read() is kept for the process in `known` (which starts
// at -1), a first read that failed included.
template <typename Read>
BOOL ReadOnce(std::atomic<int> &known, Read &&read) {
    int v = known.load(std::memory_order_relaxed);
    if (v < 0) {
        v = read() ? 1 : 0;
        known.store(v, std::memory_order_relaxed);
    }
    return v;
}

// The yes-marker decides, else the no-marker; only root-owned regular files
// count. With neither, the key is tested and the matching marker made.
BOOL MarkedFlag(const char *yesMarker, const char *noMarker, const char *path, const char *key);
}  // namespace qvel::conf

#include <atomic>

#include "qvel/error.h"
#include "qvel/str.h"

namespace {
// Opened once and kept for the life of the process; never closed.
std::atomic<UCollator *> gRootCollator{nullptr};
}  // namespace

extern "C" UCollator *QLIBCUnicodeOpenCollator(void) {
    UCollator *coll = gRootCollator.load(std::memory_order_acquire);
    if (coll != nullptr) return coll;
    UErrorCode err = U_ZERO_ERROR;
    UCollator *fresh = ucol_open("", &err);
    if (U_FAILURE(err) || fresh == nullptr) {
        if (fresh != nullptr) ucol_close(fresh);
        QLIBC_ERR(ERR_OPEN_FAILED);
        return nullptr;
    }
    // Another thread may have won the race: keep its collator.
    UCollator *expected = nullptr;
    if (!gRootCollator.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        ucol_close(fresh);
        return expected;
    }
    return fresh;
}

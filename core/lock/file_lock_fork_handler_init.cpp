#include <cerrno>
#include <pthread.h>

#include "qvel/lock.h"
#include "qvel/support/log.hpp"

extern "C" void QLIBIFileLockForkHandlerInit(void) {
    int rc = pthread_atfork(nullptr, nullptr, QLIBIFileLockTableForkChild);
    if (rc != 0) {
        errno = rc;
        QLOG_ERR("Failed to register fork handler (%m)");
    }
}

namespace {
// Before main, so that every fork of the process, also one not made through
// this library, gives a child without its parent's lock rows.
[[maybe_unused]] const bool registered = (QLIBIFileLockForkHandlerInit(), true);
}  // namespace

#include <pthread.h>

#include "qvel/proc.h"

extern "C" void QLIBIPopenForkHandlerInit(void) { pthread_atfork(nullptr, nullptr, QLIBIPopenListUnlock); }

namespace {
// Before main: a child never inherits the stream list locked, whichever
// thread forked while it was held.
[[maybe_unused]] const bool registered = (QLIBIPopenForkHandlerInit(), true);
}  // namespace

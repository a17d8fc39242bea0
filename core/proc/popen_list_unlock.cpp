/*
 * Frees the list lock without checking who holds it, which the fork child handler relies on.
 */
#include "proc_internal.hpp"

extern "C" void QLIBIPopenListUnlock(void) { qvel::proc::PopenListLockWord().store(0, std::memory_order_release); }

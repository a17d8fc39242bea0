/*
 * Spins on the list's lock word, yielding the processor after every 65536 failed tries.
 */
#include <sched.h>

#include "proc_internal.hpp"

extern "C" void QLIBIPopenListLock(void) {
    auto &word = qvel::proc::PopenListLockWord();
    for (;;) {
        for (int i = 0; i < 65536; ++i) {
            // The old value 0 means that this thread has just taken the lock. A holder that locks
            // again spins forever.
            if (word.exchange(1, std::memory_order_acquire) == 0) return;
        }
        sched_yield();
    }
}

// The clock the enclosure-of-a-disk lookup waits on while an enclosure's
// number is not readable yet: replaceable, so that the wait can be followed
// without a minute of real time.
#pragma once
#include <ctime>

namespace qvel::enclosure {
struct ByDevClock {
    time_t (*now)();               // seconds of a clock that never goes back
    unsigned (*sleep)(unsigned);   // as sleep(3)
};

// The clock in force: the system's unless another was installed.
const ByDevClock &ByDevClockGet();
// Installs a clock (null: the system's again); returns the previous one.
const ByDevClock *SetByDevClock(const ByDevClock *clock);
}  // namespace qvel::enclosure

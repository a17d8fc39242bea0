// A clock for the enclosure-of-a-disk lookup that advances only with the
// lookup's own sleeps, which it records.
#pragma once
#include <ctime>
#include <vector>

#include "firmware/enclosure_model_get_by_dev.hpp"

namespace bydev {
inline time_t gNow = 1000;
inline std::vector<unsigned> gSleeps;
inline time_t FakeNow() { return gNow; }
inline unsigned FakeSleep(unsigned s) {
    gSleeps.push_back(s);
    gNow += s;
    return 0;
}
inline const qvel::enclosure::ByDevClock kFakeClock{FakeNow, FakeSleep};
}  // namespace bydev

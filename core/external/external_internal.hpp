// Conversion of the power-on schedule from local time to the UTC the
// micro-controller keeps.
#pragma once
#include <ctime>

#include "qvel/disk.h"

namespace qvel::external {
// Seconds west of UTC of the local zone at `now`: its standard offset less the
// daylight-saving shift in force then.
long LocalOffsetWest(time_t now);

// Converts the first nEntries entries of `local` (at most the record's 100) by
// the given offset into `utc`, which starts zeroed with the same count and flag.
void ScheduleToUtc(const POWER_ON_SCHEDULE &local, long offsetWest, POWER_ON_SCHEDULE &utc);
}  // namespace qvel::external

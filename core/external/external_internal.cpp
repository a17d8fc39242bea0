/*
 * Converts schedule entries from local time to UTC. The offset is split into hours and minutes,
 * the minutes carry into the hour, and the hour carries into the weekday bits.
 */
#include "external_internal.hpp"

#include <algorithm>
#include <cstring>

namespace qvel::external {
namespace {
// Rounds down where C rounds towards zero: -1 by 24 gives -1, and FloorMod then gives 23 instead
// of -1.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int FloorMod(int a, int b) { return a - FloorDiv(a, b) * b; }

// Moves the day bits by `days` (negative: back); bit 0 follows bit 6.
unsigned char ShiftWeekdays(unsigned char mask, int days) {
    // One day back becomes six forward, so bit 0 moves to bit 6. Bit 7 is no weekday and is kept
    // as it is.
    int d = FloorMod(days, 7);
    unsigned week = mask & 0x7Fu;
    unsigned moved = ((week << d) | (week >> (7 - d))) & 0x7Fu;
    return static_cast<unsigned char>((mask & 0x80u) | moved);
}
}  // namespace

long LocalOffsetWest(time_t now) {
    tzset();
    struct tm lt;
    if (localtime_r(&now, &lt) == nullptr) return 0;
    long shift = 0;
    if (lt.tm_isdst > 0) {
        // The same wall-clock time read as standard time lies `shift` later.
        struct tm st = lt;
        st.tm_isdst = 0;
        // With standard time at UTC+1 and summer time in force, this lies 3600 later than now;
        // timezone is -3600, so the result is -7200.
        time_t asStandard = mktime(&st);
        if (asStandard != static_cast<time_t>(-1)) shift = static_cast<long>(asStandard - now);
    }
    return timezone - shift;
}

void ScheduleToUtc(const POWER_ON_SCHEDULE &local, long offsetWest, POWER_ON_SCHEDULE &utc) {
    // Clearing comes first, so local and utc must be different objects.
    std::memset(&utc, 0, sizeof(utc));
    utc.nEntries = local.nEntries;
    utc.bEnabled = local.bEnabled;
    const int hours = static_cast<int>(offsetWest / 3600);
    // Keeps the sign of the offset: -19800 gives -5 hours and -30 minutes.
    const int minutes = static_cast<int>((offsetWest % 3600) / 60);
    const int count = std::clamp(local.nEntries, 0, POWER_ON_SCHEDULE_MAX);
    for (int i = 0; i < count; ++i) {
        const POWER_ON_ENTRY &in = local.rgEntry[i];
        POWER_ON_ENTRY &out = utc.rgEntry[i];
        int minute = in.ucMinute + minutes;
        int hour = in.ucHour;
        if (minute < 0) --hour;
        else if (minute >= 60) ++hour;
        out.ucMinute = static_cast<unsigned char>(FloorMod(minute, 60));
        // The added 24 marks the entry's own day. At -19800, 03:15 becomes minute 45 of hour 2, h
        // is 21, and the result is 21:45 on the day before.
        int h = hour + 24 + hours;
        out.ucHour = static_cast<unsigned char>(FloorMod(h, 24));
        // Day 1 is the entry's own day, 0 the day before, 2 the day after.
        out.ucWeekdays = ShiftWeekdays(in.ucWeekdays, FloorDiv(h, 24) - 1);
    }
}
}  // namespace qvel::external

// The power-on time of the reboot replacement, apart from the clocks.
#pragma once

namespace updt::reboot {
struct ClockTime {
    int hour;
    int minute;
};
// hour:minute plus the lead, plus one minute when the seconds are above 29,
// wrapped at the hour and at midnight.
ClockTime NextPowerOn(int hour, int minute, int second, int leadMinutes);
}  // namespace updt::reboot

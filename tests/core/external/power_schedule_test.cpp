// Local time to UTC of the power-on schedule: a pure conversion, checked over
// a table of time zones.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "external/external_internal.hpp"

namespace {
using qvel::external::LocalOffsetWest;
using qvel::external::ScheduleToUtc;

// Switches the process to another time zone for one scope and then puts the old setting back. TZ
// is shared by the whole process, so a case that did not restore it would change local time for
// later tests.
class ScopedTz {
public:
    explicit ScopedTz(const char *tz) {
        // The old text is copied into a string because setenv may invalidate the pointer that
        // getenv returned.
        if (const char *old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        // The C library keeps its own parsed zone data, so tzset must follow the change to TZ here
        // as well as in the constructor.
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty string; the
    // destructor unsets the variable in that case.
    std::optional<std::string> old_;
};

// Takes an ordinary year and a month from 1 to 12. It goes through timegm, which ignores TZ, so
// the result is the same whichever zone is active.
time_t Utc(int year, int month, int day, int hour) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    return timegm(&tm);
}

struct ZoneCase {
    const char *tz;
    time_t when;
    // Seconds to add to local time to get UTC: positive west of Greenwich, negative east of it.
    // New York in winter is 5 * 3600, Taipei is -8 * 3600.
    long offsetWest;
};

TEST(LocalOffsetWest, Zones) {
    // Two instants half a year apart show that the offset belongs to the given time and not only
    // to the zone: Berlin gives -3600 in winter and -7200 in summer.
    const time_t winter = Utc(2024, 1, 15, 12), summer = Utc(2024, 7, 15, 12);
    const ZoneCase cases[] = {
        {"UTC0", summer, 0},
        {"Asia/Taipei", summer, -8 * 3600},
        {"<+08>-8", winter, -8 * 3600},
        {"Asia/Kolkata", winter, -(5 * 3600 + 1800)},
        {"XXX5:30", summer, 5 * 3600 + 1800},
        {"America/New_York", winter, 5 * 3600},
        {"America/New_York", summer, 4 * 3600},
        {"EST5EDT,M3.2.0,M11.1.0", summer, 4 * 3600},
        {"Europe/Berlin", winter, -3600},
        {"Europe/Berlin", summer, -7200},
        {"America/St_Johns", summer, 2 * 3600 + 1800},
        {"Australia/Adelaide", winter, -(10 * 3600 + 1800)},  // southern summer
        {"Australia/Adelaide", summer, -(9 * 3600 + 1800)},
        {"Asia/Kathmandu", summer, -(5 * 3600 + 45 * 60)},
        {"Pacific/Chatham", winter, -(13 * 3600 + 45 * 60)},
    };
    for (const ZoneCase &c : cases) {
        ScopedTz tz(c.tz);
        EXPECT_EQ(LocalOffsetWest(c.when), c.offsetWest) << c.tz;
    }
}

// Builds an enabled schedule with a single entry. The entry's fields are ordered minute, hour,
// weekdays, so the first two arguments swap places.
POWER_ON_SCHEDULE One(int hour, int minute, unsigned char days) {
    POWER_ON_SCHEDULE s = {};
    s.nEntries = 1;
    s.bEnabled = 1;
    s.rgEntry[0] = POWER_ON_ENTRY{static_cast<unsigned char>(minute), static_cast<unsigned char>(hour), days};
    return s;
}

// One local entry and its expected UTC form. UTC is local time plus offsetWest: 07:00 with -8
// hours is -1:00, so 23:00 on the day before. Bit n of the mask is day n and moves along with the
// date, so 0x42 (days 1 and 6) becomes 0x21 (days 0 and 5).
struct EntryCase {
    long offsetWest;
    int hour, minute;
    unsigned char days;
    int utcHour, utcMinute;
    unsigned char utcDays;
};

constexpr unsigned char kEveryDay = 0x7F;

TEST(ScheduleToUtc, Entries) {
    const EntryCase cases[] = {
        {-8 * 3600, 7, 0, kEveryDay, 23, 0, kEveryDay},  // the day before, all days stay all days
        {-8 * 3600, 7, 0, 0x01, 23, 0, 0x40},            // day 0's previous day is day 6
        {-8 * 3600, 7, 0, 0x42, 23, 0, 0x21},
        {-8 * 3600, 9, 15, 0x01, 1, 15, 0x01},           // same day
        {5 * 3600 + 1800, 23, 30, 0x01, 5, 0, 0x02},     // 5.5 h west: the next day
        {5 * 3600 + 1800, 23, 30, 0x40, 5, 0, 0x01},     // day 6's next day is day 0
        {-(5 * 3600 + 1800), 0, 10, 0x01, 18, 40, 0x40}, // minutes borrow an hour
        {2 * 3600 + 1800, 22, 45, 0x08, 1, 15, 0x10},    // minutes carry an hour into the next day
        {0, 12, 34, 0x15, 12, 34, 0x15},
        {-(5 * 3600 + 45 * 60), 5, 44, 0x02, 23, 59, 0x01},
        {-(13 * 3600 + 45 * 60), 13, 45, 0x7E, 0, 0, 0x7E},
    };
    for (const EntryCase &c : cases) {
        POWER_ON_SCHEDULE utc;
        ScheduleToUtc(One(c.hour, c.minute, c.days), c.offsetWest, utc);
        SCOPED_TRACE(::testing::Message() << c.offsetWest << " " << c.hour << ":" << c.minute);
        EXPECT_EQ(utc.nEntries, 1);
        EXPECT_EQ(utc.bEnabled, 1);
        EXPECT_EQ(utc.rgEntry[0].ucHour, c.utcHour);
        EXPECT_EQ(utc.rgEntry[0].ucMinute, c.utcMinute);
        EXPECT_EQ(utc.rgEntry[0].ucWeekdays, c.utcDays);
    }
}

TEST(ScheduleToUtc, OnlyCountedEntriesAndNeverPastTheRecord) {
    POWER_ON_SCHEDULE local = {};
    local.bEnabled = 1;
    for (auto &e : local.rgEntry) e = POWER_ON_ENTRY{30, 10, kEveryDay};
    local.nEntries = 2;
    // Deliberately not initialised: the zeros expected in slot 2 must come from ScheduleToUtc
    // clearing its output.
    POWER_ON_SCHEDULE utc;
    ScheduleToUtc(local, 3600, utc);
    EXPECT_EQ(utc.rgEntry[1].ucHour, 11);
    EXPECT_EQ(utc.rgEntry[2].ucHour, 0);  // not counted: left zero
    EXPECT_EQ(utc.rgEntry[2].ucWeekdays, 0);

    // The count is far larger than the array. It is passed through unchanged, while the conversion
    // stops at the last slot, which still turns 10:30 into 11:30.
    local.nEntries = 1000;
    ScheduleToUtc(local, 3600, utc);
    EXPECT_EQ(utc.nEntries, 1000);
    EXPECT_EQ(utc.rgEntry[POWER_ON_SCHEDULE_MAX - 1].ucHour, 11);
}
}  // namespace

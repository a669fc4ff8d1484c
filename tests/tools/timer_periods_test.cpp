/*
 * Checks periodOfCalendar and unitsOfPeriod against calendar strings in the form that
 * systemd-analyze calendar prints. The first test walks a table of rows, each pairing a calendar
 * with the period it should map to or with none. The second test builds a small set of timers and
 * checks which service units each period collects and in what order.
 */
#include "periodic/timer_periods.h"

#include <gtest/gtest.h>

namespace vorn::tools {
namespace {

// One row of the table: a label that SCOPED_TRACE shows when the row fails, the calendar text, and
// the expected period, where nullopt means the calendar has no period.
struct CalendarCase {
  const char* desc;
  const char* calendar;  // as `systemd-analyze calendar` normalizes it
  std::optional<std::string_view> period;
};

TEST(TimerPeriods, EachNormalizedCalendarHasTheRightPeriod) {
  // Only schedules that fire every day, on one weekday, or on one day of the month expect a
  // period. For example, "*-*-* 06,18:00:00" fires twice a day yet still counts as daily, while
  // "Mon,Thu" or the day list "01,15" expect none, as do malformed or unnormalized strings such as
  // "daily".
  const CalendarCase cases[] = {
      {"OnCalendar=daily (man-db, dpkg-db-backup, logrotate)", "*-*-* 00:00:00", "daily"},
      {"apt-daily: twice a day", "*-*-* 06,18:00:00", "daily"},
      {"apt-daily-upgrade: once a day at six", "*-*-* 06:00:00", "daily"},
      {"every six hours is still every day", "*-*-* 00/6:00:00", "daily"},
      {"daily in a time zone", "*-*-* 00:00:00 UTC", "daily"},
      {"fractions of a second", "*-*-* 03:00:00.500000", "daily"},
      {"OnCalendar=weekly (fstrim)", "Mon *-*-* 00:00:00", "weekly"},
      {"e2scrub_all: Sundays at 03:10", "Sun *-*-* 03:10:00", "weekly"},
      {"weekly in a named zone", "Sat *-*-* 23:00:00 Europe/Berlin", "weekly"},
      {"OnCalendar=monthly", "*-*-01 00:00:00", "monthly"},
      {"the last day of every month", "*-*~01 00:00:00", "monthly"},
      {"monthly in a time zone", "*-*-15 04:30:00 UTC", "monthly"},
      {"hourly fires every hour", "*-*-* *:00:00", std::nullopt},
      {"twice an hour", "*-*-* *:09,39:00", std::nullopt},
      {"minutely", "*-*-* *:*:00", std::nullopt},
      {"working days are no week", "Mon..Fri *-*-* 10:00:00", std::nullopt},
      {"two weekdays are no week", "Mon,Thu *-*-* 04:00:00", std::nullopt},
      {"the first Monday of a month", "Mon *-*-01..07 03:00:00", std::nullopt},
      {"a weekday with a day of the month", "Mon *-*-01 00:00:00", std::nullopt},
      {"quarterly", "*-01,04,07,10-01 00:00:00", std::nullopt},
      {"yearly", "*-01-01 00:00:00", std::nullopt},
      {"one year only", "2027-*-* 00:00:00", std::nullopt},
      {"days of the month in a list", "*-*-01,15 00:00:00", std::nullopt},
      {"days of the month in a range", "*-*-01..07 00:00:00", std::nullopt},
      {"a repetition of days", "*-*-01/2 00:00:00", std::nullopt},
      {"empty", "", std::nullopt},
      {"no time", "*-*-*", std::nullopt},
      {"no date", "Mon 00:00:00", std::nullopt},
      {"trailing words", "*-*-* 00:00:00 UTC more", std::nullopt},
      {"not normalized", "daily", std::nullopt},
  };
  for (const auto& c : cases) {
    // Tags each failure with the row's description, since otherwise every failing row would report
    // only the same EXPECT line.
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(periodOfCalendar(c.calendar), c.period) << c.calendar;
  }
}

TEST(TimerPeriods, APeriodStartsEachUnitOnceInNameOrder) {
  // Expected results: daily lists apt-daily before man-db, so units come out sorted by name rather
  // than in table order. backup.service appears once under monthly although two timers start it,
  // and one of them matches only through its second calendar. The timer with no calendars and the
  // hourly one land in no period.
  const std::vector<Timer> timers = {
      {"man-db.timer", "man-db.service", {"*-*-* 00:00:00"}},
      {"apt-daily.timer", "apt-daily.service", {"*-*-* 06,18:00:00"}},
      {"fstrim.timer", "fstrim.service", {"Mon *-*-* 00:00:00"}},
      // One of several calendars is enough; a second timer of the same unit adds nothing.
      {"backup.timer", "backup.service", {"*-*-* *:00:00", "*-*-01 02:00:00"}},
      {"backup-again.timer", "backup.service", {"*-*-15 02:00:00"}},
      {"boot.timer", "boot.service", {}},
      {"hourly.timer", "hourly.service", {"*-*-* *:00:00"}},
  };
  EXPECT_EQ(unitsOfPeriod(timers, "daily"), (std::vector<std::string>{"apt-daily.service", "man-db.service"}));
  EXPECT_EQ(unitsOfPeriod(timers, "weekly"), (std::vector<std::string>{"fstrim.service"}));
  EXPECT_EQ(unitsOfPeriod(timers, "monthly"), (std::vector<std::string>{"backup.service"}));
  // An empty timer list gives an empty result.
  EXPECT_EQ(unitsOfPeriod({}, "daily"), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace vorn::tools

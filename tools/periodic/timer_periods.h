#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::tools {

/// A timer systemd has loaded: its name, the unit it starts, and its calendar triggers in
/// systemd's normalized form ("*-*-* 06,18:00:00", "Mon *-*-* 00:00:00").
struct Timer {
  std::string name;
  std::string unit;
  std::vector<std::string> calendars;
};

/// The period a calendar, as systemd normalizes it, stands for, if any:
///   "daily"   no weekday; year, month and day each "*" (every day);
///   "weekly"  exactly one weekday; year, month and day each "*" (one day a week);
///   "monthly" no weekday; year and month "*", the day one number (one day a month, counted
///             from the start with '-' or from the end with '~');
/// and in each case an hour field that names hours rather than "*", so a timer that fires every
/// hour or every minute belongs to no period. A time zone after the time is allowed.
std::optional<std::string_view> periodOfCalendar(std::string_view calendar);

/// The units started by the `timers` one of whose calendars is of `period`, sorted by name and
/// each named once.
std::vector<std::string> unitsOfPeriod(const std::vector<Timer>& timers, std::string_view period);

}  // namespace vorn::tools

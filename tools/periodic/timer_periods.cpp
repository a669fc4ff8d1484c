/*
 * Decides which maintenance period, if any, a timer's normalized calendar expression stands for.
 * It splits the expression into weekday, date and time words, then picks the date and hour parts
 * out of those words. Timers are then mapped to the sorted, de-duplicated units of the timers that
 * have a matching calendar.
 */
#include "periodic/timer_periods.h"

#include <algorithm>

namespace vorn::tools {
namespace {

// The fields of a normalized calendar: "[WEEKDAYS ]YEAR-MONTH(-|~)DAY HOUR:MINUTE:SECOND[ ZONE]".
struct CalendarFields {
  // `weekdays` stays empty when the calendar starts with its date.
  std::string_view weekdays;
  std::string_view year, month, day, hour;
};

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto space = text.find(' ');
    // A space at the very start yields no word, so runs of spaces produce no empty words.
    if (space != 0) parts.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return parts;
}

// A word with a dash but no colon is taken as the date, so "00:00:00" and "Mon" are not dates.
bool isDate(std::string_view word) {
  return word.find('-') != std::string_view::npos && word.find(':') == std::string_view::npos;
}

// For "Mon *-*-* 00:00:00", the weekdays are "Mon", the year, month and day are each "*", and the
// hour is "00".
std::optional<CalendarFields> fieldsOf(std::string_view calendar) {
  const auto parts = words(calendar);
  CalendarFields fields;
  std::size_t next = 0;
  // systemd writes every field; the weekdays alone may be left out, and a zone may follow.
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  if (!isDate(parts[0])) fields.weekdays = parts[next++];
  // Once the weekdays are taken, a date and a time must remain, with at most one more word for the
  // zone.
  if (next + 2 > parts.size() || next + 3 < parts.size()) return std::nullopt;
  const std::string_view date = parts[next];
  const std::string_view time = parts[next + 1];
  if (!isDate(date)) return std::nullopt;

  const auto firstDash = date.find('-');
  // The day mark is searched for after the first dash. For "*-*~03", the first dash is at 1 and
  // the '~' at 3, so the month is "*" and the day is "03".
  const auto dayMark = date.find_first_of("-~", firstDash + 1);
  if (dayMark == std::string_view::npos) return std::nullopt;
  fields.year = date.substr(0, firstDash);
  fields.month = date.substr(firstDash + 1, dayMark - firstDash - 1);
  fields.day = date.substr(dayMark + 1);

  const auto colon = time.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // The hour may be a list such as "06,18"; only its being "*" or empty matters later.
  fields.hour = time.substr(0, colon);
  return fields;
}

bool isNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One weekday, as systemd writes it: a three-letter name, no list or range.
bool isOneWeekday(std::string_view text) {
  constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return std::find(std::begin(kDays), std::end(kDays), text) != std::end(kDays);
}

}  // namespace

std::optional<std::string_view> periodOfCalendar(std::string_view calendar) {
  const auto fields = fieldsOf(calendar);
  // An hour of "*" means the timer fires every hour, so it belongs to no period.
  if (!fields || fields->hour.empty() || fields->hour == "*") return std::nullopt;
  if (fields->year != "*" || fields->month != "*") return std::nullopt;
  if (fields->day == "*") {
    if (fields->weekdays.empty()) return "daily";
    // A weekday list or range such as "Mon,Fri" or "Mon..Fri" is not one weekday, so it yields no
    // period.
    if (isOneWeekday(fields->weekdays)) return "weekly";
    return std::nullopt;
  }
  // A day list such as "01,15" is not a single number, so it is not monthly.
  if (fields->weekdays.empty() && isNumber(fields->day)) return "monthly";
  return std::nullopt;
}

std::vector<std::string> unitsOfPeriod(const std::vector<Timer>& timers, std::string_view period) {
  std::vector<std::string> units;
  for (const auto& timer : timers) {
    const bool ofPeriod = std::any_of(timer.calendars.begin(), timer.calendars.end(),
                                      [&](const std::string& c) { return periodOfCalendar(c) == period; });
    // A timer whose target unit came back empty contributes nothing.
    if (ofPeriod && !timer.unit.empty()) units.push_back(timer.unit);
  }
  // Sorting first lets `unique` remove every duplicate, such as two timers starting the same
  // service.
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  return units;
}

}  // namespace vorn::tools

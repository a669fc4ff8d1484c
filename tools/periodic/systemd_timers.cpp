/*
 * Asks systemd's manager on the system bus for its loaded timers, then reads each timer's target
 * unit and calendar triggers. Every property read is a separate blocking call. The first failure
 * of any call ends the whole listing with that call's error.
 */
#include "periodic/systemd_timers.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace vorn::tools {
namespace {

using namespace systemd;

// Appends each calendar expression of the timer at `timerPath`; the base and next-elapse fields
// are read but ignored.
std::optional<BusError> readCalendars(sd_bus* bus, const char* timerPath, std::vector<std::string>* calendars) {
  CallError error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_get_property(bus, kService, timerPath, kTimer, "TimersCalendar", error.get(), &raw, "a(sst)");
  const Message reply(raw);
  // The property reply's array must be entered before its structs can be read one at a time.
  if (r >= 0) r = sd_bus_message_enter_container(raw, 'a', "(sst)");
  while (r >= 0) {
    const char* base = nullptr;
    const char* calendar = nullptr;
    uint64_t next = 0;
    r = sd_bus_message_read(raw, "(sst)", &base, &calendar, &next);
    // A read answering 0 means the array has ended, which is not an error.
    if (r <= 0) break;
    calendars->emplace_back(calendar);
  }
  // When the failure came from parsing rather than from the call, `error` is unset and only the
  // errno is kept.
  if (r < 0) return error.error(r);
  return std::nullopt;
}

std::optional<BusError> readUnit(sd_bus* bus, const char* timerPath, std::string* unit) {
  CallError error;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus, kService, timerPath, kTimer, "Unit", error.get(), &value);
  if (r < 0) return error.error(r);
  *unit = value;
  // sd-bus hands over a malloc'd copy, which is released once it has been copied into `unit`.
  std::free(value);
  return std::nullopt;
}

}  // namespace

// A negative answer from `sd_booted` (an error) is treated like "not booted".
bool systemdIsRunning() { return sd_booted() > 0; }

BusResult<Bus> connectSystemd() {
  sd_bus* raw = nullptr;
  const int r = sd_bus_open_system(&raw);
  // sd-bus answers negative errno values, so the sign is flipped for `SystemError`.
  if (r < 0) return BusResult<Bus>::failure({{-r}, std::nullopt});
  return Bus(raw);
}

BusResult<std::vector<Timer>> loadedTimers(sd_bus* bus) {
  using Timers = BusResult<std::vector<Timer>>;
  CallError error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kService, kManagerPath, kManager, "ListUnitsByPatterns");
  const Message call(raw);
  // sd-bus string arrays must end with a null pointer.
  const char* states[] = {"loaded", nullptr};
  const char* patterns[] = {"*.timer", nullptr};
  // The cast only satisfies the `char**` parameter type.
  if (r >= 0) r = sd_bus_message_append_strv(raw, const_cast<char**>(states));
  if (r >= 0) r = sd_bus_message_append_strv(raw, const_cast<char**>(patterns));
  sd_bus_message* rawReply = nullptr;
  // A timeout of 0 makes sd-bus use its default call timeout.
  if (r >= 0) r = sd_bus_call(bus, raw, 0, error.get(), &rawReply);
  const Message reply(rawReply);
  // Each entry of the ListUnitsByPatterns reply is a ten-field struct. Only the name, load state
  // and object path are kept.
  if (r >= 0) r = sd_bus_message_enter_container(rawReply, 'a', "(ssssssouso)");

  // The names and paths first: each property read below is a call of its own.
  std::vector<std::pair<std::string, std::string>> found;
  while (r >= 0) {
    // These pointers refer into `reply`, so the name and path are copied into `found` before
    // `reply` goes away.
    const char *name, *description, *load, *active, *sub, *following, *path, *jobType, *jobPath;
    uint32_t jobId = 0;
    r = sd_bus_message_read(rawReply, "(ssssssouso)", &name, &description, &load, &active, &sub, &following,
                            &path, &jobId, &jobType, &jobPath);
    if (r <= 0) break;
    // The states filter matches active and sub states too; only the load state counts here.
    if (std::strcmp(load, "loaded") == 0) found.emplace_back(name, path);
  }
  // The chained `r >= 0` checks let any failure above, from building the call through reading the
  // reply, end up here.
  if (r < 0) return Timers::failure(error.error(r));

  std::vector<Timer> timers;
  for (auto& [name, path] : found) {
    // The name is moved out of `found`, which is not read again.
    Timer timer{std::move(name), {}, {}};
    if (auto failure = readUnit(bus, path.c_str(), &timer.unit)) return Timers::failure(std::move(*failure));
    if (auto failure = readCalendars(bus, path.c_str(), &timer.calendars)) return Timers::failure(std::move(*failure));
    timers.push_back(std::move(timer));
  }
  return timers;
}

}  // namespace vorn::tools

#include "periodic/systemd_timers.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace vorn::tools {
namespace {

constexpr char kSystemd[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManager[] = "org.freedesktop.systemd1.Manager";
constexpr char kTimer[] = "org.freedesktop.systemd1.Timer";

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The bus's error message where there is one, else the system's text for the errno sd-bus gave.
std::string errorText(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error) && error.message != nullptr) return error.message;
  return std::strerror(-r);
}

std::variant<std::vector<std::string>, std::string> calendarsOf(sd_bus* bus, const char* timerPath) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_get_property(bus, kSystemd, timerPath, kTimer, "TimersCalendar", &error, &raw, "a(sst)");
  Message reply(raw);
  std::vector<std::string> calendars;
  if (r >= 0) r = sd_bus_message_enter_container(raw, 'a', "(sst)");
  while (r >= 0) {
    const char* base = nullptr;
    const char* calendar = nullptr;
    uint64_t next = 0;
    r = sd_bus_message_read(raw, "(sst)", &base, &calendar, &next);
    if (r <= 0) break;
    calendars.emplace_back(calendar);
  }
  if (r < 0) {
    std::string text = errorText(error, r);
    sd_bus_error_free(&error);
    return text;
  }
  return calendars;
}

// The unit a timer starts; or the error text, with `unit` left alone.
std::optional<std::string> readUnit(sd_bus* bus, const char* timerPath, std::string* unit) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus, kSystemd, timerPath, kTimer, "Unit", &error, &value);
  if (r < 0) {
    std::string text = errorText(error, r);
    sd_bus_error_free(&error);
    return text;
  }
  *unit = value;
  std::free(value);
  return std::nullopt;
}

}  // namespace

bool systemdIsRunning() { return sd_booted() > 0; }

std::variant<SystemBus, std::string> connectSystemd() {
  sd_bus* raw = nullptr;
  int r = sd_bus_open_system(&raw);
  if (r < 0) return std::string(std::strerror(-r));
  SystemBus bus(raw);
  // Without a subscription the manager tells no one how its units change.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  r = sd_bus_call_method(raw, kSystemd, kManagerPath, kManager, "Subscribe", &error, nullptr, "");
  if (r < 0) {
    std::string text = errorText(error, r);
    sd_bus_error_free(&error);
    return text;
  }
  return bus;
}

std::variant<std::vector<Timer>, std::string> loadedTimers(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* raw = nullptr;
  const char* states[] = {"loaded", nullptr};
  const char* patterns[] = {"*.timer", nullptr};
  Message call;
  int r = sd_bus_message_new_method_call(bus, &raw, kSystemd, kManagerPath, kManager, "ListUnitsByPatterns");
  call.reset(raw);
  if (r >= 0) r = sd_bus_message_append_strv(raw, const_cast<char**>(states));
  if (r >= 0) r = sd_bus_message_append_strv(raw, const_cast<char**>(patterns));
  sd_bus_message* rawReply = nullptr;
  if (r >= 0) r = sd_bus_call(bus, raw, 0, &error, &rawReply);
  Message reply(rawReply);
  if (r >= 0) r = sd_bus_message_enter_container(rawReply, 'a', "(ssssssouso)");

  // The names and paths first: each property read below is a call of its own, and the listing's
  // strings live only as long as the reply's read position.
  std::vector<std::pair<std::string, std::string>> found;
  while (r >= 0) {
    const char *name, *description, *load, *active, *sub, *following, *path, *jobType, *jobPath;
    uint32_t jobId = 0;
    r = sd_bus_message_read(rawReply, "(ssssssouso)", &name, &description, &load, &active, &sub, &following,
                            &path, &jobId, &jobType, &jobPath);
    if (r <= 0) break;
    if (std::strcmp(load, "loaded") == 0) found.emplace_back(name, path);
  }
  if (r < 0) {
    std::string text = errorText(error, r);
    sd_bus_error_free(&error);
    return text;
  }

  std::vector<Timer> timers;
  for (const auto& [name, path] : found) {
    std::string unit;
    if (auto failure = readUnit(bus, path.c_str(), &unit)) return *failure;
    auto calendars = calendarsOf(bus, path.c_str());
    if (auto* text = std::get_if<std::string>(&calendars)) return *text;
    timers.push_back(Timer{name, std::move(unit), std::get<std::vector<std::string>>(calendars)});
  }
  return timers;
}

}  // namespace vorn::tools

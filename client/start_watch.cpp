#include "start_watch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornctl {
namespace {

constexpr char kSystemd[] = "org.freedesktop.systemd1";
// The object of ai.vorn.helper.service: its name with every character outside [A-Za-z0-9] as _XX.
constexpr char kUnitPath[] = "/org/freedesktop/systemd1/unit/ai_2evorn_2ehelper_2eservice";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kServiceInterface[] = "org.freedesktop.systemd1.Service";

// How long after the call a unit that failed before it is taken as this call's failure too, when
// nothing starts it again meanwhile: the bus asks systemd for a start at once.
constexpr std::uint64_t kSettleMicroseconds = 1000 * 1000;

// Whether a job (a start) is queued for the unit; true when that cannot be told.
bool hasJob(sd_bus* bus) {
  sd_bus_message* reply = nullptr;
  if (sd_bus_get_property(bus, kSystemd, kUnitPath, kUnitInterface, "Job", nullptr, &reply, "(uo)") < 0) return true;
  uint32_t id = 1;
  const char* path = nullptr;
  const bool read = sd_bus_message_read(reply, "(uo)", &id, &path) >= 0;
  sd_bus_message_unref(reply);
  return !read || id != 0;
}

}  // namespace

bool systemdRuns() { return ::access("/run/systemd/system", F_OK) == 0; }

bool startFailedSince(sd_bus* bus, std::uint64_t since, std::uint64_t now, StartFailure& failure) {
  char* state = nullptr;
  if (sd_bus_get_property_string(bus, kSystemd, kUnitPath, kUnitInterface, "ActiveState", nullptr, &state) < 0) {
    return false;
  }
  const bool failed = std::strcmp(state, "failed") == 0;
  std::free(state);
  if (!failed) return false;
  // The unit failed after the call was sent: this call's start. Or it failed before, and a
  // second later nothing is starting it again: the bus holds the call in the failed start's
  // activation until its time-out.
  std::uint64_t failedAt = 0;
  sd_bus_get_property_trivial(bus, kSystemd, kUnitPath, kUnitInterface, "InactiveEnterTimestampMonotonic", nullptr,
                              't', &failedAt);
  if (failedAt < since && (now - since < kSettleMicroseconds || hasJob(bus))) return false;
  char* result = nullptr;
  std::snprintf(failure.result, sizeof failure.result, "%s", "unknown");
  if (sd_bus_get_property_string(bus, kSystemd, kUnitPath, kServiceInterface, "Result", nullptr, &result) >= 0) {
    std::snprintf(failure.result, sizeof failure.result, "%s", result);
    std::free(result);
  }
  int32_t status = 0;
  sd_bus_get_property_trivial(bus, kSystemd, kUnitPath, kServiceInterface, "ExecMainStatus", nullptr, 'i', &status);
  failure.status = status;
  return true;
}

}  // namespace vornctl

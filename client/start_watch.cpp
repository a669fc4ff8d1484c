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

}  // namespace

bool systemdRuns() { return ::access("/run/systemd/system", F_OK) == 0; }

bool startFailedSince(sd_bus* bus, std::uint64_t since, StartFailure& failure) {
  char* state = nullptr;
  if (sd_bus_get_property_string(bus, kSystemd, kUnitPath, kUnitInterface, "ActiveState", nullptr, &state) < 0) {
    return false;
  }
  const bool failed = std::strcmp(state, "failed") == 0;
  std::free(state);
  // A unit that failed before the call was sent is started again for it: that earlier failure
  // is not this call's.
  std::uint64_t failedAt = 0;
  if (!failed || sd_bus_get_property_trivial(bus, kSystemd, kUnitPath, kUnitInterface, "InactiveEnterTimestampMonotonic",
                                             nullptr, 't', &failedAt) < 0 ||
      failedAt < since) {
    return false;
  }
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

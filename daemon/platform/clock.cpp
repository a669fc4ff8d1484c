/*
 * Reads the system clock as fractional seconds, and turns whole seconds into a UTC date-time
 * through gmtime_r and strftime.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace vorn::platform {

double secondsSinceEpoch() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string internetDateTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char text[32];
  // n is the length strftime wrote, without the terminating NUL.
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, n);
}

}  // namespace vorn::platform

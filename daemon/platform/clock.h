#pragma once

#include <cstdint>
#include <string>

namespace vorn::platform {

/// The system clock as seconds since 1970-01-01T00:00:00Z, with its fraction.
double secondsSinceEpoch();

/// `seconds` since 1970 as an internet date-time in UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string internetDateTime(std::int64_t seconds);

}  // namespace vorn::platform

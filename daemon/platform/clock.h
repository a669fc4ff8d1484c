#pragma once

#include <cstdint>
#include <string>

namespace vorn::platform {

/// The system clock as seconds since 1970-01-01T00:00:00Z, with its fraction.
double secondsSinceEpoch();

/// `seconds` since 1970 as an internet date-time in UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string internetDateTime(std::int64_t seconds);

/// A fresh random UUID in canonical upper-case text, such as "5C1E2A9B-3F4D-4E7A-9B21-7C8D9E0F1A2B".
std::string newUuid();

}  // namespace vorn::platform

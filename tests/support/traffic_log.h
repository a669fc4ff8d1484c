#pragma once

#include <optional>
#include <string>

namespace vorn::test {

/// When the environment variable VORN_TRAFFIC_LOG names a file, appends to it one JSON line for
/// the call of `action` with `payload` and its `result` (none for a D-Bus error), and one line for
/// each file the daemon wrote for the call that this process can read (a quarantine's manifest,
/// an approval file). tests/contract/traffic checks the lines against the published schemas.
/// Does nothing otherwise, and never fails a test.
void logTraffic(const std::string& action, const std::string& payload, const std::optional<std::string>& result);

}  // namespace vorn::test

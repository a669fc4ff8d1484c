#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace vorn::platform {

/// What a finished child process left behind.
struct ProcessRun {
  /// The exit status, or the number of the signal that ended the process.
  int status = 0;
  /// Everything the process wrote to standard output and standard error, in the order written.
  std::string output;
};

/// Starts the executable at the absolute `path` with `arguments` (no shell, no PATH search),
/// its standard output and standard error joined in one pipe that is drained while it runs,
/// and waits for it without a time limit. The child keeps the daemon's standard input,
/// environment and working directory, gets default signal dispositions and an empty signal
/// mask, and inherits no other descriptor. Fails with the errno of the call that kept the
/// process from starting.
Result<ProcessRun> runProcess(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace vorn::platform

namespace vorn::platform {

/// The daemon's own real user id.
std::uint32_t realUserId();

}  // namespace vorn::platform

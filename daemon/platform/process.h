#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vorn::platform {

/// Of what a child process writes, at most this many bytes are kept.
inline constexpr std::size_t kMaxToolOutputBytes = 1024 * 1024;

/// What a finished child process left behind.
struct ProcessRun {
  /// The exit status, or the number of the signal that ended the process.
  int status = 0;
  /// What the process wrote to standard output and standard error, in the order written: all of
  /// it, or when it wrote more than kMaxToolOutputBytes, the first of those bytes and the few that
  /// end the character at the cut (at most 3).
  std::string output;
  /// Whether the process wrote more than kMaxToolOutputBytes; the rest was read and dropped.
  bool cut = false;
};

/// Adds `chunk`, the next bytes a tool wrote, to `run`: kept while within kMaxToolOutputBytes
/// (and the few bytes that may end the character at the cut), read and dropped past that, with
/// `run.cut` set.
void keepToolOutput(ProcessRun& run, std::string_view chunk);

/// Starts the executable at the absolute `path` with `arguments` (no shell, no PATH search),
/// its standard output and standard error joined in one pipe that is drained while it runs (what
/// passes the bound is read and dropped, so the process never blocks on a full pipe),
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

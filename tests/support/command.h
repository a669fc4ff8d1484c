#pragma once

#include <string>
#include <vector>

namespace vorn::test {

/// How a finished command went.
struct CommandOutcome {
  int status = -1;  ///< exit status, or 128 + signal
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] an absolute path) with `input` on standard input and waits for it.
CommandOutcome runCommand(const std::vector<std::string>& argv, const std::string& input = "");

/// A shell stand-in for a tool: writes "#!/bin/sh" and `body` to `path` (parents created), mode 0755.
void installStandIn(const std::string& path, const std::string& body);

}  // namespace vorn::test

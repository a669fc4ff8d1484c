#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tool_output.h"

namespace vorn::quarantine::SystemQuarantine {

/// Runs the tool at the absolute `toolPath` and condenses the run to one text: its joined
/// output with white space and line breaks trimmed at both ends when that is not empty (output
/// that is not valid UTF-8 counts as empty); otherwise "ok" for exit status 0 and "exit " with
/// the status for any other; "failed: " and the system's error text when it cannot be started.
inline std::string runTool(const std::string& toolPath, const std::vector<std::string>& arguments) {
  return platform::trimmedOutputOrStatus(platform::runProcess(toolPath, arguments));
}

}  // namespace vorn::quarantine::SystemQuarantine

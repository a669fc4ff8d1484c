#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/result.h"

/// What follows a tool's output cut at kMaxToolOutputBytes.
inline constexpr std::string_view kToolOutputCutMark = "\n[output cut at 1 MiB]\n";

// The two ways the daemon condenses a tool run (from `runProcess`) to the one text it answers.
namespace vorn::platform {

/// Everything the tool wrote, exactly as written; the empty text when that is not valid UTF-8;
/// "failed: " and the system's error text when it could not be started. Output that passed
/// kMaxToolOutputBytes is cut on the last character boundary within them and followed by
/// kToolOutputCutMark. The exit status is not looked at.
std::string rawOutput(Result<ProcessRun> run);

/// The tool's output with white space and line breaks trimmed at both ends when that is not
/// empty (output that is not valid UTF-8 counts as empty); otherwise "ok" for exit status 0 and
/// "exit " with the status for any other; "failed: " and the system's error text when it could
/// not be started.
std::string trimmedOutputOrStatus(const Result<ProcessRun>& run);

}  // namespace vorn::platform

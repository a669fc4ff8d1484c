#pragma once

#include <string>

#include "platform/result.h"

namespace vorn::tools {

inline constexpr const char* kRunParts = "/bin/run-parts";

/// Why run-parts gave no exit status: it could not be started, or waiting for it failed.
struct RunPartsError {
  enum class Step { Start, Wait };
  Step step = Step::Start;
  platform::SystemError system;
};

/// Runs "/bin/run-parts --report DIRECTORY" as Debian's /etc/crontab does: from "/", with the
/// crontab's PATH and SHELL, its output going straight to this program's standard output and
/// error. Answers its exit status (128 + the signal that ended it).
platform::Result<int, RunPartsError> runParts(const std::string& directory);

/// Whether `directory` does not exist at all: such a period simply has no scripts. Anything else
/// that keeps it from being read is left for run-parts to report.
bool isMissing(const std::string& directory);

}  // namespace vorn::tools

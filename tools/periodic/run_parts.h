#pragma once

#include <string>
#include <variant>

namespace vorn::tools {

/// Runs "/bin/run-parts --report DIRECTORY" as Debian's /etc/crontab does: from "/", with the
/// crontab's PATH and SHELL, its output going straight to this program's standard output and
/// error. Answers its exit status (128 + the signal that ended it), or the system's error text
/// when it cannot be started.
std::variant<int, std::string> runParts(const std::string& directory);

/// Whether `directory` does not exist at all: such a period simply has no scripts. Anything else
/// that keeps it from being read is left for run-parts to report.
bool isMissing(const std::string& directory);

}  // namespace vorn::tools

#pragma once

#include <optional>

namespace vorn::tools {

/// Answers `--help` or `--version` when it is a tool's only argument: prints `help`, or the tool's
/// `name` and the package's version, on standard output and gives the exit status (0, or 1 when
/// the output could not be written). Nothing for any other arguments, which the tool reads itself.
std::optional<int> answerInformationOption(int argc, char** argv, const char* name, const char* help);

}  // namespace vorn::tools

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vorn::platform {

/// The path of the executable that process `pid` runs, as the kernel reports it; none when the
/// process is gone or the path does not fit in 1023 bytes.
std::optional<std::string> executablePath(pid_t pid);

}  // namespace vorn::platform

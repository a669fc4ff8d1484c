#include "platform/process_path.h"

#include <unistd.h>

#include <string>

namespace vorn::platform {

std::optional<std::string> executablePath(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[1024];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // A path that fills the whole buffer may have been cut short: treat it as unknown.
  if (n < 1 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace vorn::platform

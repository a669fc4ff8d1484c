#include "platform/process_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace vorn::platform {
namespace {

// The text of the link `name` in the directory `dir`; none when it cannot be read or may have
// been cut short by the buffer.
std::optional<std::string> linkText(int dir, const char* name) {
  char buffer[1024];
  const ssize_t n = ::readlinkat(dir, name, buffer, sizeof buffer);
  if (n < 1 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::optional<ProcessView> openProcessView(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(pid);
  UniqueFd process(::open(proc.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!process.valid()) return std::nullopt;
  UniqueFd root(::openat(process.get(), "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return std::nullopt;
  // Read after the root is open: a process that has ended by then (its PID perhaps taken by
  // another) has no executable any more, and is refused.
  auto executable = linkText(process.get(), "exe");
  if (!executable) return std::nullopt;
  // The kernel tells both paths as seen from our own root. A process chrooted within our view
  // sees its executable without the prefix of its root; one in another mount namespace has a
  // root we cannot reach, told as "/", and a path already its own.
  auto rootPath = linkText(process.get(), "root");
  if (!rootPath) return std::nullopt;
  if (*rootPath != "/") {
    if (!executable->starts_with(*rootPath + "/")) return std::nullopt;
    executable->erase(0, rootPath->size());
  }
  return ProcessView{std::move(root), std::move(*executable)};
}

}  // namespace vorn::platform

#include "purge/drop_caches.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace vorn::tools {

std::optional<std::string> syncAndDropCaches() {
  constexpr const char* kDropCaches = "/proc/sys/vm/drop_caches";
  // Dirty pages cannot be dropped, so they are written out first.
  ::sync();
  platform::UniqueFd fd(::open(kDropCaches, O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::string(kDropCaches) + ": " + std::strerror(errno);
  ssize_t written;
  do {
    written = ::write(fd.get(), "3", 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) return std::string(kDropCaches) + ": " + std::strerror(written < 0 ? errno : EIO);
  return std::nullopt;
}

}  // namespace vorn::tools

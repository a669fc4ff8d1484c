#include "purge/drop_caches.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace vorn::tools {

platform::Failure syncAndDropCaches() {
  // Dirty pages cannot be dropped, so they are written out first.
  ::sync();
  platform::UniqueFd fd(::open(kDropCaches, O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return platform::SystemError::last();
  ssize_t written;
  do {
    written = ::write(fd.get(), "3", 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) return written < 0 ? platform::SystemError::last() : platform::SystemError{EIO};
  return std::nullopt;
}

}  // namespace vorn::tools

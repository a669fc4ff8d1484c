#include "platform/openat2.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vorn::platform {
namespace {

// Whether openat2 was found refused. The first refusal decides for the whole process; until then
// every call tries it, which costs nothing where it works.
std::atomic<bool> refused{false};

// A rename under a path resolved in a root can make the kernel ask for a retry; a caller renaming
// in a loop must not keep us here.
constexpr int kAttempts = 16;

}  // namespace

std::optional<Result<UniqueFd>> openat2IfUsable(int dir, const char* path, int flags, std::uint64_t resolve) {
  if (refused.load(std::memory_order_relaxed)) return std::nullopt;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = resolve;
  long fd = -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  if (fd >= 0) return Result<UniqueFd>(UniqueFd(static_cast<int>(fd)));
  // Resolving a path never fails with EPERM; only a filter answers it for the call as such.
  if (errno == ENOSYS || errno == EPERM) {
    refused.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  return Result<UniqueFd>::failure(SystemError::last());
}

}  // namespace vorn::platform

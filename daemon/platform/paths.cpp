#include "platform/paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vorn::platform {

bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

namespace {

// The high bit set in exactly the bytes of the word `w` that equal `byte`.
std::uint64_t bytesEqual(std::uint64_t w, unsigned char byte) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t t = w ^ (0x0101010101010101u * byte);
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// Whether a "/" in `path` is followed by "/" or ".": only there can an empty, "." or ".." segment
// begin after the first. Eight bytes at a time, each word beside the one a byte further on.
bool hasSlashBeforeSlashOrDot(std::string_view path) {
  const char* bytes = path.data();
  const std::size_t size = path.size();
  std::uint64_t found = 0;
  std::size_t at = 0;
  for (; at + 9 <= size; at += 8) {
    std::uint64_t word;
    std::uint64_t next;
    std::memcpy(&word, bytes + at, 8);
    std::memcpy(&next, bytes + at + 1, 8);
    found |= bytesEqual(word, '/') & (bytesEqual(next, '/') | bytesEqual(next, '.'));
  }
  for (; at + 1 < size; ++at) found |= bytes[at] == '/' && (bytes[at + 1] == '/' || bytes[at + 1] == '.');
  return found != 0;
}

}  // namespace

bool isStandardForm(std::string_view path) {
  if (path == "/") return true;
  // Nearly every path passes this: not empty, no trailing "/", no segment that begins with "."
  // and no doubled "/". The rest are read segment by segment.
  if (!path.empty() && path.front() != '.' && path.back() != '/' && !hasSlashBeforeSlashOrDot(path)) return true;
  // The leading "/" of an absolute path opens the first segment; it is not an empty segment.
  std::string_view rest = path.starts_with('/') ? path.substr(1) : path;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // An empty segment is a doubled "/" or, at the end, a trailing one.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<ParentAndName> splitParent(const std::string& path) {
  if (path.empty() || path[0] != '/' || holdsNul(path)) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return ParentAndName{slash == 0 ? "/" : path.substr(0, slash), std::move(name)};
}

Result<UniqueFd> openDirectoryNoFollow(const std::string& path, int flags) {
  if (holdsNul(path)) return Result<UniqueFd>::failure(SystemError{EINVAL});
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0) return Result<UniqueFd>::failure(SystemError::last());
  return UniqueFd(static_cast<int>(fd));
}

}  // namespace vorn::platform
